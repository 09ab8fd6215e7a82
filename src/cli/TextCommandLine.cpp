/*
 * Implements the --text mode. Each positional file goes through ExtractDocument, and its text is
 * written to standard output as UTF-8, with a "==> FILE <==" header per file when there are two or
 * more. A file that cannot be read is reported on stderr and skipped, which makes the exit status
 * 1. A failed write ends the run at once.
 */
#include "TextCommandLine.h"

#include "documents/Document.h"

#include <cstdio>

namespace lumivox {

const char* const kTextUsage =
    "  --text FILE [FILE2 ...]\n"
    "                         write the text that would be spoken for each file (a document's\n"
    "                         extracted text, before pronunciation rules) to standard output;\n"
    "                         with several files a line \"==> FILE <==\" comes before each\n";

namespace {

// True only when fwrite took every byte; a short count means standard output could not take the
// text.
bool writeOut(const QByteArray& bytes) {
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
}

} // namespace

int RunTextCommand(const Arguments& args) {
    const QStringList files = args.positional();
    if (files.isEmpty()) {
        std::fputs("lumivox: --text needs a file (see --help)\n", stderr);
        return 2;
    }
    const bool headers = files.size() > 1;
    int status = 0;
    bool first = true;
    for (const QString& file : files) {
        const documents::Extraction extraction = documents::ExtractDocument(file);
        if (!extraction.ok()) {
            std::fprintf(stderr, "lumivox: cannot read %s: %s\n", file.toLocal8Bit().constData(),
                         extraction.failure.toLocal8Bit().constData());
            status = 1;
            continue;
        }
        QByteArray out;
        // Every header but the first opens with an empty line, so "a.txt" then "b.txt" gives "==>
        // a.txt <==\n" plus a's text, then "\n==> b.txt <==\n".
        if (headers)
            out =
                (first ? QByteArray() : QByteArray("\n")) + "==> " + file.toLocal8Bit() + " <==\n";
        // first turns false only after a readable file, so when the first file fails, the next
        // header still gets no empty line before it.
        first = false;
        out += extraction.document.text.toUtf8();
        // The next header starts its own line.
        if (headers && !out.endsWith('\n'))
            out += '\n';
        // Flushing after each file puts its text out before the next extraction starts, and a
        // failed flush counts as a failed write.
        if (!writeOut(out) || std::fflush(stdout) != 0) {
            std::fputs("lumivox: cannot write the text to standard output\n", stderr);
            return 1;
        }
    }
    return status;
}

} // namespace lumivox
