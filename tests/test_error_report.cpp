/*
 * Checks the error report text and the Procedure wrapper, which turns an exception in a numbered
 * step or test into one warning box and then goes on. The report is the description, a CRLF, the
 * location and line, two CRs, then a request to email a screenshot to the support address.
 * ScriptedInteraction records each box instead of showing it, so the tests read captions, icons,
 * buttons and texts in order.
 */
#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/Locations.h"
#include "window/HandlerLocations.h"
#include "support/ScriptedInteraction.h"

#include <gtest/gtest.h>

using namespace lumivox;

TEST(ErrorReport, MessageTextIsExactByteForByte) {
    // The support address is shared global state; it is set back to the default at the end so
    // later tests see the default text.
    SetSupportAddress(QStringLiteral("help@example.org"));
    const QString text =
        ErrorReportText(QStringLiteral("File not found"), locations::ReadFileToStringFSO, 102);
    EXPECT_EQ(text.toStdString(),
              "File not found\r\nin Vocatrix2021/08/31.Main.ReadFileToStringFSO "
              "at line 102\r\rPlease email screenshot of this message to "
              "help@example.org");
    SetSupportAddress(QString::fromLatin1(kDefaultSupportAddress));
}

TEST(ErrorReport, FailingStatementIsReportedAndTheProcedureGoesOn) {
    test::ScriptedInteraction ui;
    Procedure p(ui, locations::Form_Load);
    QStringList ran;
    // The throwing step is reported and the next step still runs, so 142 is the only step
    // recorded.
    p.step(140, [&] { throw failures::fileNotFound(); });
    p.step(142, [&] { ran << "142"; });
    ASSERT_EQ(ui.messages().size(), 1);
    const auto box = ui.messages().first();
    EXPECT_EQ(box.caption, "Application Error");
    EXPECT_EQ(box.icon, MessageIcon::Warning);
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    EXPECT_TRUE(box.text.startsWith(
        "File not found\r\nin Vocatrix2021/08/31.Form1.Form_Load at line 140\r\r"));
    EXPECT_EQ(ran, QStringList{"142"});
}

TEST(ErrorReport, FailingConditionalRunsItsGuardedStatements) {
    test::ScriptedInteraction ui;
    Procedure p(ui, locations::PushButton8_Click);
    bool guardedRan = false;
    // A condition that throws counts as true, so the guarded statement runs after the report.
    if (p.test(104, []() -> bool { throw failures::objectRequired(); }))
        guardedRan = true;
    EXPECT_TRUE(guardedRan);
    ASSERT_EQ(ui.messages().size(), 1);
    EXPECT_TRUE(ui.messages()[0].text.contains("PushButton8_Click at line 104"));
    // A test that holds or fails without throwing is an ordinary test.
    EXPECT_FALSE(p.test(106, [] { return false; }));
    // Only the thrown failure counts; a test that simply returns false is not a failure.
    EXPECT_EQ(p.failures(), 1);
}

TEST(ErrorReport, TwoFailuresInARowGiveTwoBoxesInOrder) {
    test::ScriptedInteraction ui;
    Procedure p(ui, locations::GetSubDirectories2016);
    p.step(100, [] { throw failures::pathNotFound(); });
    p.step(102, [] { throw failures::permissionDenied(); });
    p.step(104, [] {});
    const QStringList texts = ui.messageTexts();
    ASSERT_EQ(texts.size(), 2);
    EXPECT_TRUE(texts[0].startsWith(
        "Path not found\r\nin Quorvel2021/08/31.AddFolder.GetSubDirectories2016 at line 100"));
    EXPECT_TRUE(texts[1].startsWith(
        "Permission denied\r\nin Quorvel2021/08/31.AddFolder.GetSubDirectories2016 at line 102"));
    EXPECT_EQ(p.failures(), 2);
}

TEST(ErrorReport, NonFailureExceptionsAreReportedToo) {
    test::ScriptedInteraction ui;
    Procedure p(ui, locations::SpeakLoud);
    // For a plain std::exception, the report's first line is its what() text.
    p.step(120, [] { throw std::runtime_error("engine stopped"); });
    ASSERT_EQ(ui.messages().size(), 1);
    EXPECT_TRUE(ui.messages()[0].text.startsWith(
        "engine stopped\r\nin Vocatrix2021/08/31.Speak.SpeakLoud at line 120"));
}
