#pragma once

#include "speech/Synthesizer.h"

#include <optional>
#include <QByteArray>
#include <QString>

// What the export and its speech processes say to each other, one line per message: the export
// sends chunks to speak and "room" for each segment an encoder took; the speech process answers
// with each segment it wrote and the chunk's end. Paths and reasons are percent-encoded, so no
// name can break a line.
namespace lumivox::speech_protocol {

// A chunk to speak into WAV segments (see SpeechSegments) and, with marksPath, a mark file.
struct Order {
    speech::SpeechParams params;
    int segmentSeconds = 60;
    // When set, the segments near the chunk's end are this long instead (the run's last work).
    int tailSegmentSeconds = 0;
    QString textPath;
    QString wavBase;
    QString marksPath; // empty: no marks are kept
};

inline constexpr char kRoomLine[] = "room\n";

QByteArray OrderLine(const Order& order);
bool IsRoomLine(const QByteArray& line);
// Empty when the line is no order.
std::optional<Order> ParseOrder(const QByteArray& line);

// What the speech process reports about the chunk it speaks.
struct Report {
    enum class Kind { Segment, Done, Failed };
    Kind kind = Kind::Done;
    QString wavPath;        // Segment
    qint64 samples = 0;     // Segment: its samples; Done and Failed: all the chunk's speech made
    qint64 spokenStart = 0; // Segment
    QString reason;         // Failed
};

QByteArray SegmentLine(const QString& wavPath, qint64 samples, qint64 spokenStart);
QByteArray DoneLine(qint64 spokenSamples);
QByteArray FailedLine(qint64 spokenSamples, const QString& reason);
// Empty when the line is no report.
std::optional<Report> ParseReport(const QByteArray& line);

} // namespace lumivox::speech_protocol
