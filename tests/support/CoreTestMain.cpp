#include "documents/ExtractionProcess.h"
#include "export/AudiobookJob.h"
#include "export/SpeechProcess.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    // Exports in the tests start this program as their speech child.
    if (const auto status = lumivox::RunSpeechWorkerIfAsked(argc, argv))
        return *status;
    // M4B and Opus files are encoded in a child of the program itself.
    if (const auto status = lumivox::RunAudiobookWorkerIfAsked(argc, argv))
        return *status;
    // Documents are read in children of the program itself, with limits.
    if (const auto status = lumivox::documents::RunExtractionWorkerIfAsked(argc, argv))
        return *status;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
