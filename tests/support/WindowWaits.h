#pragma once

#include "support/EventLoop.h"
#include "window/FileList.h"
#include "window/Form1.h"
#include "window/InputArea.h"
#include "window/SpeechPanel.h"
#include "window/TextPanel.h"

#include <QCoreApplication>
#include <QObject>
#include <QPushButton>

namespace lumivox::test {

// Presses "Start Reading" and lets the window run until the reading it started has ended
// (spoken, failed or released by closing the window), as a user waiting for it would.
// False when it did not end within the limit.
inline bool ReadToTheEnd(Form1& form, int limitMsecs = 120000) {
    bool ended = false;
    QObject watcher;
    QObject::connect(form.speechPanel.get(), &SpeechPanel::readingFinished, &watcher,
                     [&] { ended = true; });
    form.PushButton2->click();
    return runUntil(
        [&] {
            return ended || form.isClosing() ||
                   form.PushButton2->text() == QStringLiteral("Start Reading");
        },
        limitMsecs);
}

// Lets the window run until the work it has started off its thread is over: file texts being
// read for the text box and folder walks filling the list.
inline bool WaitForWindowWork(Form1& form, int limitMsecs = 60000) {
    QCoreApplication::processEvents(); // what a press left to do once it is over
    return runUntil(
        [&] { return !form.input->textPanel().loading() && !form.input->fileList().walking(); },
        limitMsecs);
}

} // namespace lumivox::test
