/*
 * Turns the speech protocol's messages into single lines of space-separated fields and reads them
 * back. The *Line functions write orders and reports; ParseOrder and ParseReport split a line on
 * spaces and check its first word and its field count. Percent-encoding escapes spaces, line
 * breaks and '-' too, so any path or reason becomes one field. A lone '-' is then free to mean an
 * empty field.
 */
#include "SpeechProtocol.h"

#include <QFile>
#include <QList>

namespace lumivox::speech_protocol {

namespace {

QByteArray encoded(const QString& text) {
    return text.toUtf8().toPercentEncoding({}, "-"); // "-" stands for an empty field
}
QString decoded(const QByteArray& field) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}
// Paths keep the bytes the file system names them by.
QByteArray encodedPath(const QString& path) {
    return QFile::encodeName(path).toPercentEncoding({}, "-");
}
QString decodedPath(const QByteArray& field) {
    return QFile::decodeName(QByteArray::fromPercentEncoding(field));
}

// Empty when the field is not a whole number, such as "12x" or an empty field.
std::optional<qint64> number(const QByteArray& field) {
    bool ok = false;
    const qint64 value = field.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

// The nine fields in order are: the word, voice, volume, rate, segment seconds, tail seconds, text
// path, WAV base and marks path. ParseOrder reads them by these positions.
QByteArray OrderLine(const Order& order) {
    // An empty field is written as "-" so that fields never run together.
    return "chunk " + QByteArray::number(order.params.voiceIndex) + ' ' +
           QByteArray::number(order.params.volume) + ' ' + QByteArray::number(order.params.rate) +
           ' ' + QByteArray::number(order.segmentSeconds) + ' ' +
           QByteArray::number(order.tailSegmentSeconds) + ' ' + encodedPath(order.textPath) + ' ' +
           encodedPath(order.wavBase) + ' ' +
           (order.marksPath.isEmpty() ? QByteArray("-") : encodedPath(order.marksPath)) + '\n';
}

bool IsRoomLine(const QByteArray& line) {
    return line == "room";
}

std::optional<Order> ParseOrder(const QByteArray& line) {
    const QList<QByteArray> f = line.split(' ');
    // An encoded path never holds a space, so any count other than nine means the line is not an
    // order.
    if (f.size() != 9 || f[0] != "chunk")
        return std::nullopt;
    const auto voice = number(f[1]), volume = number(f[2]), rate = number(f[3]),
               seconds = number(f[4]), tail = number(f[5]);
    // A segment must be at least one second and the tail may not be negative. The text and WAV
    // fields must not be empty, while the marks field may be '-'.
    if (!voice || !volume || !rate || !seconds || *seconds < 1 || !tail || *tail < 0 ||
        f[6].isEmpty() || f[7].isEmpty())
        return std::nullopt;
    Order order;
    order.params = {int(*voice), int(*volume), int(*rate)};
    order.segmentSeconds = int(*seconds);
    order.tailSegmentSeconds = int(*tail);
    order.textPath = decodedPath(f[6]);
    order.wavBase = decodedPath(f[7]);
    // A marks path that is itself a dash was written as %2D, so only the empty marker matches
    // here.
    if (f[8] != "-")
        order.marksPath = decodedPath(f[8]);
    return order;
}

QByteArray SegmentLine(const QString& wavPath, qint64 samples, qint64 spokenStart) {
    return "segment " + QByteArray::number(samples) + ' ' + QByteArray::number(spokenStart) + ' ' +
           encodedPath(wavPath) + '\n';
}

QByteArray DoneLine(qint64 spokenSamples) {
    return "done " + QByteArray::number(spokenSamples) + '\n';
}

QByteArray FailedLine(qint64 spokenSamples, const QString& reason) {
    return "failed " + QByteArray::number(spokenSamples) + ' ' +
           (reason.isEmpty() ? QByteArray("-") : encoded(reason)) + '\n';
}

std::optional<Report> ParseReport(const QByteArray& line) {
    const QList<QByteArray> f = line.split(' ');
    Report report;
    // A report is told apart by its first word together with its field count. A known word with
    // the wrong count falls through to nullopt.
    if (f.size() == 4 && f[0] == "segment") {
        const auto samples = number(f[1]), start = number(f[2]);
        if (!samples || !start || f[3].isEmpty())
            return std::nullopt;
        report.kind = Report::Kind::Segment;
        report.samples = *samples;
        report.spokenStart = *start;
        report.wavPath = decodedPath(f[3]);
        return report;
    }
    // kind keeps its default, Done.
    if (f.size() == 2 && f[0] == "done") {
        const auto samples = number(f[1]);
        if (!samples)
            return std::nullopt;
        report.samples = *samples;
        return report;
    }
    if (f.size() == 3 && f[0] == "failed") {
        const auto samples = number(f[1]);
        if (!samples)
            return std::nullopt;
        report.kind = Report::Kind::Failed;
        report.samples = *samples;
        // '-' is the empty reason, as FailedLine writes it.
        report.reason = f[2] == "-" ? QString() : decoded(f[2]);
        return report;
    }
    return std::nullopt;
}

} // namespace lumivox::speech_protocol
