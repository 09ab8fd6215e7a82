/*
 * Reads text aloud in the real window and watches the text box from outside. A 2 ms timer polls
 * the box's extra selections, the first for the sentence and the second for the word. It records
 * each change with its time since the clock started. The recorded moves are compared with audio
 * captured from a null sink, with the cursor or selection that sets where a reading starts, and
 * with pausing, keys and scrolling. Pronunciation rules are tested in the window and in separate
 * runs of the built program. readAndWatch needs start() first, and it returns when the reading
 * reaches its end or the form is closed.
 */
#include "speech/PronunciationRules.h"
#include "speech/Synthesizer.h"
#include "speech/Voice.h"
#include "support/AudioTools.h"
#include "support/EventLoop.h"
#include "support/SinkRecording.h"
#include "support/TestEnv.h"
#include "support/WindowFixture.h"
#include "support/WindowWaits.h"
#include "window/Form1.h"
#include "window/SaveToWav.h"
#include "window/SpeechPanel.h"
#include "window/TextBoxMenu.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>

using namespace lumivox;
using lumivox::test::runUntil;
using lumivox::test::SinkRecording;

namespace {

// The recording's sample rate, used to turn times into sample counts: kRate / 4 is 5,512 samples,
// about 0.25 s, and kRate * 3 / 10 is 6,615 samples, 0.3 s.
constexpr int kRate = 22050;

// A reading in the real window, watched from outside: the highlighted sentence of the text
// box and the time each highlight appeared.
struct FollowWindow : test::WindowFixture {
    // Offsets are character positions in the box's plain text, and atMs is milliseconds on clock.
    struct Move {
        qint64 atMs;
        int sentenceStart, sentenceEnd;
        int wordStart, wordEnd; // -1 without a word
    };
    QList<Move> moves;
    QElapsedTimer clock;
    // Set when a poll finds no highlight after at least one move has been recorded.
    bool sawEmptyDuring = false;

    QPlainTextEdit* box() { return control<QPlainTextEdit>("Text2"); }
    QPushButton* readButton() { return control<QPushButton>("PushButton2"); }

    // Records every change of the highlight until the reading ends (the press returns then).
    void readAndWatch(const std::function<void()>& during = {}) {
        moves.clear();
        QTimer poll;
        poll.setTimerType(Qt::PreciseTimer);
        bool started = false;
        // A move is stored only when the sentence start or the word start changes, so a highlight
        // that stands still adds nothing.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const auto selections = box()->extraSelections();
            if (selections.isEmpty()) {
                sawEmptyDuring = sawEmptyDuring || !moves.isEmpty();
                return;
            }
            const QTextCursor s = selections[0].cursor;
            Move m{clock.elapsed(), s.selectionStart(), s.selectionEnd(), -1, -1};
            if (selections.size() > 1) {
                m.wordStart = selections[1].cursor.selectionStart();
                m.wordEnd = selections[1].cursor.selectionEnd();
            }
            if (moves.isEmpty() || moves.last().sentenceStart != m.sentenceStart ||
                moves.last().wordStart != m.wordStart)
                moves << m;
            // during runs once, from inside the first poll that sees a highlight, so its actions
            // happen while the reading is under way.
            if (!started && during) {
                started = true;
                during();
            }
        });
        poll.start(2);
        // The watch ends with the reading, as the reading's own end clears the highlight.
        QObject::connect(form->speechPanel.get(), &SpeechPanel::readingFinished, &poll,
                         &QTimer::stop);
        // After 60 s the form is closed, so a reading that never ends still lets ReadToTheEnd
        // return.
        QTimer::singleShot(60000, form.get(), [this] { form->close(); });
        test::ReadToTheEnd(*form);
        poll.stop();
    }
    // Keeps only the first move of each new sentence start, so word changes inside a sentence drop
    // out. Its atMs is when that sentence first appeared.
    QList<Move> sentenceMoves() const {
        QList<Move> result;
        for (const Move& m : moves)
            if (result.isEmpty() || result.last().sentenceStart != m.sentenceStart)
                result << m;
        return result;
    }
};

const QString kSentences = "The first sentence is here. Then a second one follows it. "
                           "A third sentence comes now. And the last one ends the reading.";

} // namespace

TEST_F(FollowWindow, TheHighlightMovesWithTheHeardAudio) {
    ASSERT_TRUE(start());
    clock.start();
    SinkRecording recording(clock);
    ASSERT_TRUE(recording.start()) << "cannot record the null sink";
    form->Slider2->setValue(0);
    box()->setPlainText(kSentences);
    readAndWatch();
    test::runFor(300); // the tail of the audio reaches the recording

    // Each sentence's own audio, made the way the reading makes it (a clause at a time).
    const speech::VoiceHandle voice = speech::ResolveVoice(form->Combo1->currentIndex());
    const QStringList clauses{"The first sentence is here. ", "Then a second one follows it. ",
                              "A third sentence comes now. ", "And the last one ends the reading."};
    QList<std::vector<int16_t>> sounds; // each from its first sound on
    for (const QString& clause : clauses) {
        std::vector<int16_t> audio;
        // The callback returns true after each chunk of samples.
        speech::SynthesizeWith(voice, clause, 0, 100, [&](const int16_t* p, size_t n) {
            audio.insert(audio.end(), p, p + n);
            return true;
        });
        // The first sample louder than 300 in magnitude marks where the sound starts. Trimming the
        // silence before it lets locate match the recording at the first audible sample.
        const auto loud = std::find_if(audio.begin(), audio.end(),
                                       [](int16_t v) { return std::abs(int(v)) > 300; });
        sounds << std::vector<int16_t>(loud, audio.end());
    }
    // Where each sentence's first sound is in the recording, and when that was.
    QList<qint64> heard;
    qsizetype near = recording.firstLoud();
    ASSERT_GE(near, 0) << "nothing was heard";
    for (const auto& sound : sounds) {
        // Searches for the sentence's sound near the previous position, within kRate / 4 samples,
        // and converts the match to wall-clock milliseconds.
        const qsizetype at = recording.locate(sound, near, kRate / 4);
        ASSERT_GE(at, 0);
        heard << recording.wallMs(at);
        // The next one follows after the pause between sentences (about 0.3 s here).
        near = at + qsizetype(sound.size()) + kRate * 3 / 10;
    }
    const QList<Move> sentences = sentenceMoves();
    QStringList shown, sounded;
    for (const Move& m : sentences)
        shown << QString("%1@%2").arg(m.sentenceStart).arg(m.atMs);
    for (qint64 t : heard)
        sounded << QString::number(t);
    SCOPED_TRACE(
        ("highlight " + shown.join(' ') + " / first sounds " + sounded.join(' ')).toStdString());
    std::printf("highlight moves (position@ms): %s\nfirst sounds in the recording (ms): %s\n",
                qPrintable(shown.join(' ')), qPrintable(sounded.join(' ')));
    ASSERT_EQ(sentences.size(), 4);
    const QList<int> starts{0, int(kSentences.indexOf("Then")), int(kSentences.indexOf("A third")),
                            int(kSentences.indexOf("And the"))};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(sentences[i].sentenceStart, starts[i]);
        // The sentence highlight must appear within 150 ms of the time its first sound was heard.
        EXPECT_NEAR(sentences[i].atMs, heard[i], 150) << "sentence " << i;
    }
    // Words are highlighted too, each inside its sentence, in reading order.
    int words = 0;
    for (const Move& m : moves) {
        if (m.wordStart < 0)
            continue;
        ++words;
        EXPECT_GE(m.wordStart, m.sentenceStart);
        EXPECT_LE(m.wordEnd, m.sentenceEnd);
    }
    // At least 15 word highlights across the four sentences, each inside its sentence's range.
    EXPECT_GE(words, 15);
    // The end of the reading clears the highlight.
    EXPECT_TRUE(box()->extraSelections().isEmpty());
}

TEST_F(FollowWindow, PauseKeepsTheHighlightAndTheEndClearsIt) {
    ASSERT_TRUE(start());
    form->Slider2->setValue(0);
    box()->setPlainText(kSentences);
    QList<QTextEdit::ExtraSelection> atPause, later;
    QString captionDuring;
    // The pause lasts about 600 ms in all. The highlight is sampled at 100 ms and again 500 ms
    // later, and the caption is read before resuming.
    readAndWatch([&] {
        readButton()->click(); // pause
        test::runFor(100);
        atPause = box()->extraSelections();
        test::runFor(500);
        later = box()->extraSelections();
        captionDuring = readButton()->text();
        readButton()->click(); // resume
    });
    EXPECT_EQ(captionDuring, "Resume");
    ASSERT_FALSE(atPause.isEmpty());
    // The highlight during the pause must not move or change its number of selections.
    ASSERT_EQ(later.size(), atPause.size());
    EXPECT_EQ(later[0].cursor.selectionStart(), atPause[0].cursor.selectionStart());
    EXPECT_EQ(later[0].cursor.selectionEnd(), atPause[0].cursor.selectionEnd());
    EXPECT_FALSE(sawEmptyDuring); // never dropped while the reading went on
    // Pausing and resuming neither repeats nor skips a sentence.
    EXPECT_EQ(sentenceMoves().size(), 4);
    EXPECT_TRUE(box()->extraSelections().isEmpty());
    EXPECT_EQ(readButton()->text(), "Start Reading");
}

TEST_F(FollowWindow, AReadingStartsAtTheSelectionOrTheCursorSentence) {
    ASSERT_TRUE(start());
    form->Slider2->setValue(10);
    const int second = int(kSentences.indexOf("Then")), third = int(kSentences.indexOf("A third"));
    const int size = int(kSentences.size());
    struct Case {
        const char* what;
        int anchor, position; // the cursor; a selection when they differ
        int firstSentence, lastSentence, readTo;
    };
    // With the sentences starting at 0, 28, 58 and the fourth sentence, the first case selects 28
    // to 68. The reading covers the second and third sentences, and no word may end past 68. A
    // bare cursor reads from its sentence to the end of the text. A cursor at the very end starts
    // again from the first sentence.
    const Case cases[] = {
        {"selection of the 2nd and 3rd sentences", second, third + 10, second, third, third + 10},
        {"cursor inside the 3rd sentence", third + 5, third + 5, third,
         int(kSentences.indexOf("And the")), size},
        {"cursor at the start", 0, 0, 0, int(kSentences.indexOf("And the")), size},
        {"cursor at the end", size, size, 0, int(kSentences.indexOf("And the")), size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box()->setPlainText(kSentences);
        QTextCursor cursor(box()->document());
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        box()->setTextCursor(cursor);
        readAndWatch();
        const QList<Move> sentences = sentenceMoves();
        ASSERT_FALSE(sentences.isEmpty());
        EXPECT_EQ(sentences.first().sentenceStart, c.firstSentence);
        EXPECT_EQ(sentences.last().sentenceStart, c.lastSentence);
        for (const Move& m : moves)
            EXPECT_LE(m.wordEnd, c.readTo) << "a word beyond the part read";
        // The user's cursor and selection are left as they were.
        EXPECT_EQ(box()->textCursor().anchor(), c.anchor);
        EXPECT_EQ(box()->textCursor().position(), c.position);
    }
}

namespace {
// Everything a voice plays for a text, as it goes to the audio output.
std::vector<int16_t> readAloud(const QString& text) {
    speech::Voice voice;
    voice.setVoice(0);
    voice.setRate(0);
    std::mutex m;
    std::vector<int16_t> played;
    voice.setPlaybackTap([&](const int16_t* s, size_t n) {
        std::lock_guard lock(m);
        played.insert(played.end(), s, s + n);
    });
    voice.speakAsync(text);
    EXPECT_TRUE(test::runUntil([&] { return voice.runningState() == speech::Voice::SRSEDone; }));
    std::lock_guard lock(m);
    return played;
}

// eSpeak NG's output for one text varies by a few samples from call to call within a process;
// "alike" is within 0.3%, "different" at least 2% (the rule here changes about 4%).
void expectAlike(qint64 ruled, qint64 spelled, qint64 plain, const char* what) {
    EXPECT_NEAR(double(ruled), double(spelled), spelled * 0.003) << what << " says Doctor";
    EXPECT_GT(std::abs(double(plain - spelled)), spelled * 0.02) << what << " differs without";
}

const QString kWithAbbreviation = "See your Dr.";
const QString kSpelledOut = "See your Doctor"; // the rule takes the mark too

// Runs the built program with a private settings folder.
int runProgram(const test::TestEnv& env, const QStringList& args) {
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("XDG_CONFIG_HOME", env.makeFolder("config"));
    p.setProcessEnvironment(e);
    p.start(test::BuildFolder() + "/lumivox", args);
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.readAllStandardError().count("lumivox:"), 0) << args.join(' ').toStdString();
    return p.exitCode();
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // An unreadable file gives empty bytes, which the size checks then catch.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(FollowWindow, ARuleChangesReadingAndWavInTheWindowAlike) {
    // The rule is written before start(), so the window loads it. The fields are kind, an empty
    // language, the text to find and its replacement.
    env.writeFile("pronunciation-rules.txt", "word\t\tDr.\tDoctor\n");
    ASSERT_TRUE(start());
    ASSERT_EQ(PronunciationRulesFile(env.settings()), env.path("pronunciation-rules.txt"));
    ASSERT_EQ(speech::ActiveRules()->rules().size(), 1);
    form->Combo1->setCurrentIndex(0);
    form->Slider1->setValue(100);
    form->Slider2->setValue(0);
    // Clears the shared active rules for the call and then puts the saved set back.
    const auto withoutRules = [](const std::function<void()>& run) {
        const auto saved = speech::ActiveRules();
        speech::SetActiveRules({});
        run();
        speech::SetActiveRules(*saved);
    };
    // Reading aloud.
    const qint64 ruled = qint64(readAloud(kWithAbbreviation).size());
    qint64 plain = 0, spelled = 0;
    withoutRules([&] {
        plain = qint64(readAloud(kWithAbbreviation).size());
        spelled = qint64(readAloud(kSpelledOut).size());
    });
    ASSERT_GT(spelled, 10000);
    expectAlike(ruled, spelled, plain, "the reading");
    // The highlighted word for the rewritten one is the original "Dr.".
    box()->setPlainText(kWithAbbreviation);
    readAndWatch();
    ASSERT_FALSE(moves.isEmpty());
    // In "See your Dr." the word "Dr." spans characters 9 to 12, so the word highlight shows the
    // original text, not its replacement.
    EXPECT_EQ(moves.last().wordStart, 9);
    EXPECT_EQ(moves.last().wordEnd, 12);

    // WAV rendering in the window.
    const auto wav = [&](const QString& text, const QString& name) {
        const QString file = env.writeFile(name + ".txt", text.toUtf8());
        SaveToWAV(*form, file, env.path(name + ".wav"));
        return test::WavSamples(env.path(name + ".wav"));
    };
    const qint64 ruledWav = wav(kWithAbbreviation, "ruled");
    qint64 plainWav = 0, spelledWav = 0;
    withoutRules([&] {
        plainWav = wav(kWithAbbreviation, "plain");
        spelledWav = wav(kSpelledOut, "spelled");
    });
    expectAlike(ruledWav, spelledWav, plainWav, "the WAV file");
}

// In a new process eSpeak NG's output is exact, so the command line shows the rules give the
// very same audio as the spelled-out text, in the WAV rendering and in the MP3 export.
TEST(FollowCommandLine, ARuleChangesWavAndExportExactly) {
    test::TestEnv env;
    const QString rules = env.writeFile("rules.txt", "word\t\tDr.\tDoctor\n");
    const QString empty = env.writeFile("none.txt", "# no rules\n");
    struct Run {
        QString text, rules, name;
    };
    // Three runs: the rule applied, no rule, and the replacement written out. Each run renders a
    // WAV and exports an MP3 beside its source, and the MP3 is compared as decoded PCM.
    const Run runs[] = {{kWithAbbreviation, rules, "ruled"},
                        {kWithAbbreviation, empty, "plain"},
                        {kSpelledOut, empty, "spelled"}};
    QMap<QString, QByteArray> wavs, mp3s;
    for (const Run& r : runs) {
        const QString wav = env.path(r.name + ".wav");
        ASSERT_EQ(runProgram(env, {"--read-text", r.text, "--wav", wav, "--voice", "0", "--rate",
                                   "0", "--volume", "100", "--rules", r.rules}),
                  0);
        wavs[r.name] = fileBytes(wav);
        const QString source = env.writeFile("mp3/" + r.name + ".txt", r.text.toUtf8());
        ASSERT_EQ(runProgram(env, {"--export", source, "--beside-source", "--voice", "0", "--rate",
                                   "0", "--volume", "100", "--rules", r.rules}),
                  0);
        mp3s[r.name] = test::DecodedPcm(env.path("mp3/" + r.name + ".mp3"));
    }
    // More than 20,000 bytes shows that real speech was produced before the equality checks.
    EXPECT_GT(wavs["ruled"].size(), 20000);
    EXPECT_EQ(wavs["ruled"], wavs["spelled"]);
    EXPECT_NE(wavs["ruled"], wavs["plain"]);
    EXPECT_GT(mp3s["ruled"].size(), 20000);
    EXPECT_EQ(mp3s["ruled"], mp3s["spelled"]);
    EXPECT_NE(mp3s["ruled"], mp3s["plain"]);
}

TEST(FollowCommandLine, ABrokenRulesFileIsRefusedBeforeAnythingIsSpoken) {
    test::TestEnv env;
    // The regular expression has an unclosed group, so the rules file fails on its first line.
    const QString broken = env.writeFile("rules.txt", "regex\t\t(unclosed\tx\n");
    for (const QStringList& args :
         {QStringList{"--read-text", "Hello.", "--wav", env.path("x.wav"), "--rules", broken},
          QStringList{"--export", env.writeFile("a.txt", "Hello."), "--beside-source", "--rules",
                      broken}}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("XDG_CONFIG_HOME", env.makeFolder("config"));
        p.setProcessEnvironment(e);
        p.start(test::BuildFolder() + "/lumivox", args);
        ASSERT_TRUE(p.waitForFinished(60000));
        // Exit code 2 with exactly one error line. The line names the option, the file and the
        // line number.
        EXPECT_EQ(p.exitCode(), 2);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.startsWith("lumivox: --rules: " + broken +
                                   " line 1: The regular expression is not valid"))
            << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1);
    }
    // The refusal comes before any output file is created.
    EXPECT_FALSE(QFile::exists(env.path("x.wav")));
    EXPECT_FALSE(QFile::exists(env.path("a.mp3")));
}

TEST_F(FollowWindow, TheRulesEditorRefusesABrokenRuleAndSavesGoodOnes) {
    ASSERT_TRUE(start());
    // Reached from the text box's context menu.
    std::unique_ptr<QMenu> menu(MakeTextBoxMenu(*form));
    QAction* entry = menu->findChild<QAction*>("PronunciationRulesAction");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Pro&nunciation rules...");

    bool dialogSeen = false;
    QTimer waitForDialog;
    // A 10 ms timer waits for the modal dialog, stops itself, fills three rules through the table
    // and then presses OK twice.
    QObject::connect(&waitForDialog, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        waitForDialog.stop();
        dialogSeen = true;
        auto* table = dialog->findChild<QTableWidget*>("RulesTable");
        auto* add = dialog->findChild<QPushButton*>("RulesAdd");
        auto* ok =
            dialog->findChild<QDialogButtonBox*>("RulesButtons")->button(QDialogButtonBox::Ok);
        const auto fill = [&](int kind, const QString& language, const QString& find,
                              const QString& say) {
            add->click();
            const int row = table->rowCount() - 1;
            qobject_cast<QComboBox*>(table->cellWidget(row, 0))->setCurrentIndex(kind);
            table->item(row, 1)->setText(language);
            table->item(row, 2)->setText(find);
            table->item(row, 3)->setText(say);
        };
        fill(0, "", "Dr.", "Doctor");
        // A language-bound regular expression whose replacement refers to its capture group, so
        // "colours" becomes "cullers".
        fill(1, "en", "colou?r(s?)", "culler\\1");
        fill(1, "", "(unclosed", "x");
        ok->click();
        // OK with a broken rule keeps the dialog open and shows one message for rule 3. It also
        // moves the current row to that rule, row index 2.
        EXPECT_TRUE(dialog->isVisible()) << "a broken rule keeps the dialog open";
        ASSERT_EQ(ui.messageTexts().size(), 1);
        EXPECT_TRUE(ui.messageTexts()[0].startsWith("Rule 3 (\"(unclosed\") cannot be used. The "
                                                    "regular expression is not valid: "))
            << ui.messageTexts()[0].toStdString();
        EXPECT_EQ(table->currentRow(), 2);
        table->removeRow(2);
        ok->click();
        EXPECT_FALSE(dialog->isVisible());
    });
    waitForDialog.start(10);
    entry->trigger();
    ASSERT_TRUE(runUntil([&] { return dialogSeen && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(ui.messageTexts().size(), 1);
    // Saved beside the settings as plain text, and in use at once.
    QFile file(env.path("pronunciation-rules.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(saved.contains("word\t\tDr.\tDoctor\n"));
    EXPECT_TRUE(saved.contains("regex\ten\tcolou?r(s?)\tculler\\1\n"));
    // Only the two valid rules are saved and put in use.
    EXPECT_EQ(speech::ActiveRules()->rules().size(), 2);
    // For English both rules apply. For German only the language-free "Dr." rule applies.
    EXPECT_EQ(
        speech::ActiveRules()->forLanguages({"en-us", "en"}).applyToLine(u"Dr. Who's colours"),
        "Doctor Who's cullers");
    EXPECT_EQ(speech::ActiveRules()->forLanguages({"de"}).applyToLine(u"Dr. Who's colours"),
              "Doctor Who's colours");
}

TEST_F(FollowWindow, TabFollowsTheLayoutAndF5StartsPausesAndResumes) {
    ASSERT_TRUE(start());
    const char* order[] = {
        "ListView1", "PushButton3",  "PushButton1", "PushButton10", "PushButton11", "Slider1",
        "Slider2",   "PushButton14", "Combo1",      "PushButton13", "PushButton12", "PushButton2",
        "Option1",   "Text3",        "PushButton9", "Option2",      "Combo2",       "PushButton8",
        "Text2",     "PushButton4",  "PushButton5", "PushButton6",  "PushButton7"};
    QStringList chain;
    QWidget* w = form->ListView1;
    // Follows the focus chain from ListView1 for at most 200 steps. It keeps each named,
    // tab-focusable widget once and skips scroll-area viewports.
    for (int i = 0; i < 200 && chain.size() < int(std::size(order));
         ++i, w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty() &&
            w->objectName() != "qt_scrollarea_viewport" && !chain.contains(w->objectName()))
            chain << w->objectName();
    }
    QStringList expected;
    for (const char* name : order)
        expected << name;
    EXPECT_EQ(chain, expected);
    // Tab in the text box moves focus instead of inserting a tab, which keeps the chain usable
    // from the keyboard.
    EXPECT_TRUE(form->Text2->tabChangesFocus());

    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    box()->setPlainText(kSentences);
    box()->setFocus();
    QStringList captions;
    // The reading is already running when during starts, so the first caption is "Pause". F5 then
    // pauses and Ctrl+Space resumes.
    readAndWatch([&] {
        captions << readButton()->text();
        QTest::keyClick(box(), Qt::Key_F5);
        captions << readButton()->text();
        QTest::keyClick(box(), Qt::Key_Space, Qt::ControlModifier);
        captions << readButton()->text();
        form->close(); // enough: the reading ends here
    });
    EXPECT_EQ(captions, (QStringList{"Pause", "Resume", "Pause"}));
}

TEST_F(FollowWindow, TheBoxScrollsToTheSentenceBeingRead) {
    ASSERT_TRUE(start());
    form->Slider2->setValue(10);
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QString("Line %1 is here.").arg(i);
    box()->setPlainText(lines.join('\n'));
    QTextCursor cursor(box()->document());
    cursor.setPosition(int(box()->toPlainText().indexOf("Line 100 ")));
    box()->setTextCursor(cursor);
    box()->verticalScrollBar()->setValue(0);
    int valueSeen = -1;
    bool shownInView = false;
    readAndWatch([&] {
        valueSeen = box()->verticalScrollBar()->value();
        const QTextCursor spoken = box()->extraSelections()[0].cursor;
        shownInView = box()->viewport()->rect().contains(box()->cursorRect(spoken));
        form->close();
    });
    // At least 90 shows that the box scrolled down to the sentence, and the spoken sentence's
    // rectangle must lie inside the viewport.
    EXPECT_GE(valueSeen, 90);
    EXPECT_TRUE(shownInView);
    EXPECT_EQ(moves.first().sentenceStart, box()->toPlainText().indexOf("Line 100 "));
}
