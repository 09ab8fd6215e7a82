#include "base/Failure.h"
#include "base/PathHelpers.h"
#include "speech/Voice.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"
#include "window/Form1.h"
#include "window/SpeechPanel.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace lumivox;

// Without a sound server there is no audio device: reading aloud and the speed test say so
// and nothing hangs. (Its own program: the audio layer connects once per process.)
TEST(NoAudioDevice, ReadingAndTestSpeedSaySoAndLeaveTheWindowReady) {
    test::TestEnv env;
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + env.path("no-such-socket")));
    SetApplicationFolder(env.makeFolder("app"));
    test::ScriptedInteraction ui;
    Form1 form(ui, env.settings());
    ASSERT_TRUE(form.Form_Load());
    EXPECT_FALSE(speech::AudioOutputAvailable());

    form.Text2->setPlainText("Hello there.");
    form.PushButton2->click();
    EXPECT_EQ(ui.messageTexts(), QStringList{speech::NoAudioDeviceText()});
    EXPECT_EQ(form.PushButton2->text(), "Start Reading");
    EXPECT_EQ(form.mousePointer(), PointerDefault);

    form.PushButton14->click();
    EXPECT_EQ(ui.messageTexts(),
              (QStringList{speech::NoAudioDeviceText(), speech::NoAudioDeviceText()}));
    EXPECT_FALSE(form.SaveBusy);
    EXPECT_EQ(form.mousePointer(), PointerDefault);

    // The voice itself refuses to play.
    speech::Voice voice;
    EXPECT_THROW(voice.speakAsync("Hello."), Failure);
    EXPECT_EQ(voice.runningState(), speech::Voice::SRSEDone);
    SetApplicationFolder(QString());
}
