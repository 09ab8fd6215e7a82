#pragma once

#include "Document.h"

#include <functional>
#include <optional>

namespace lumivox::documents {

// Documents come from anywhere: each is read in a child process of the program itself, with
// bounded memory, CPU time and output, so that a hostile or broken file fails alone and never
// takes the program with it.
//
// The hidden mode "--extract-document-worker FILE MAXCHARS" reads FILE and writes what it found
// to standard output (DocumentWire). The program's main (and every test program's) calls this
// first; until it has been called in a process, extraction runs in that process itself.
inline constexpr const char* kExtractionWorkerMode = "--extract-document-worker";
std::optional<int> RunExtractionWorkerIfAsked(int argc, char** argv);

// The child's limits.
inline constexpr qint64 kExtractionMemoryBytes = 1024LL * 1024 * 1024;
qint64 ExtractionCpuSeconds(qint64 fileBytes);
qint64 ExtractionMaxChars(qint64 fileBytes);

// Runs the child for path and waits for it, polling cancelled every tenth of a second. The
// result is the child's extraction or the one reason it failed.
Extraction ExtractInChild(const QString& path, Format likely, qint64 maxChars,
                          const std::function<bool()>& cancelled);

bool ExtractionChildAvailable();

// Reads a file of a detected format into result (its document or its failure); only running
// out of memory escapes, as std::bad_alloc, for the caller that knows the bound.
void ExtractDetected(const QString& path, Format format, Extraction& result);

} // namespace lumivox::documents
