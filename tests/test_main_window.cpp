/*
 * Drives the main window through WindowFixture. Each test may first put files or settings into the
 * temporary environment, then calls load() to start the form and looks up its controls by object
 * name. The inventory table fixes each listed control's class, parent, caption and pixel geometry,
 * which px() converts from twips. The remaining tests cover start-up with skin, cursor and
 * settings files, the hover rule for the mouse pointer, and closing the window. Failures during
 * start-up or close are expected as reports collected in ui, with start-up carrying on after each
 * one.
 */
#include "base/Interaction.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "support/WindowFixture.h"
#include "window/Form1.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTreeWidget>

using namespace lumivox;

namespace {

// Wraps start() in a non-fatal check, so a failed start is recorded but the test still goes on to
// use form.
struct MainWindow : test::WindowFixture {
    Form1& load() {
        EXPECT_TRUE(start());
        return *form;
    }
};

// One expected control. A null text skips the caption check, while an empty string, as for Frame8,
// requires the caption to be empty.
struct ControlRow {
    const char* name;
    const char* className;
    const char* container;
    int left, top, width, height; // twips
    const char* text;
};

// Positions are in twips, 15 to a pixel, relative to the container.
const ControlRow kInventory[] = {
    {"Frame3", "QGroupBox", "FormContent", 120, 120, 7800, 2715, "Text File(s)"},
    {"ListView1", "QTreeWidget", "Frame3", 240, 300, 7320, 1215, nullptr},
    {"PushButton3", "QPushButton", "Frame3", 240, 1600, 3600, 405, "Add Text Files"},
    {"PushButton1", "QPushButton", "Frame3", 3960, 1600, 3600, 405, "Add All Text Files In Folder"},
    {"PushButton10", "QPushButton", "Frame3", 240, 2110, 3600, 405, "Clear List"},
    {"PushButton11", "QPushButton", "Frame3", 3960, 2110, 3600, 405, "Load Sample/Example Files"},
    {"Frame1", "QGroupBox", "FormContent", 120, 2880, 7800, 855, nullptr},
    {"Slider1", "QSlider", "Frame1", 540, 300, 6555, 315, nullptr},
    {"Label2", "QLabel", "Frame1", 150, 360, 375, 195, "Min."},
    {"Label3", "QLabel", "Frame1", 7170, 345, 405, 225, "Max."},
    {"Frame4", "QGroupBox", "FormContent", 120, 3810, 7800, 870, nullptr},
    {"Slider2", "QSlider", "Frame4", 660, 300, 4845, 315, nullptr},
    {"PushButton14", "QPushButton", "Frame4", 6120, 300, 1440, 345, "Test Speed"},
    {"Label6", "QLabel", "Frame4", 225, 330, 615, 255, "Slow"},
    {"Label5", "QLabel", "Frame4", 5550, 345, 360, 225, "Fast"},
    {"Frame2", "QGroupBox", "FormContent", 120, 4740, 7800, 840, "Voice Used"},
    {"Combo1", "QComboBox", "Frame2", 240, 300, 4200, 345, nullptr},
    {"PushButton13", "QPushButton", "Frame2", 4560, 300, 1440, 345, "Refresh List"},
    {"PushButton12", "QPushButton", "Frame2", 6120, 300, 1440, 345, "Add Voices"},
    {"PushButton2", "QPushButton", "FormContent", 120, 5700, 7800, 405, "Start Reading"},
    {"Frame6", "QGroupBox", "FormContent", 120, 6150, 7800, 2700, "Save MP3 File(s)"},
    {"Frame7", "QGroupBox", "Frame6", 240, 270, 7320, 1815, "Save Option"},
    {"Option1", "QRadioButton", "Frame7", 240, 300, 3615, 255, "Save results to this folder:"},
    {"Frame8", "QGroupBox", "Frame7", 480, 510, 6600, 780, ""},
    {"Text3", "QLineEdit", "Frame8", 240, 300, 5310, 345, nullptr},
    {"PushButton9", "QPushButton", "Frame8", 5760, 300, 600, 345, "..."},
    {"Option2", "QRadioButton", "Frame7", 240, 1410, 3615, 255,
     "Save results in folder of original file"},
    {"PushButton8", "QPushButton", "Frame6", 240, 2160, 7320, 405, "Save Audio As MP3"},
    {"Frame5", "QGroupBox", "FormContent", 8040, 120, 7800, 8730, "Text To Read"},
    {"Text2", "QPlainTextEdit", "Frame5", 240, 300, 7320, 7305, nullptr},
    {"PushButton4", "QPushButton", "Frame5", 240, 7710, 3600, 405, "Load Text From Text File"},
    {"PushButton5", "QPushButton", "Frame5", 3960, 7710, 3600, 405, "Save Text To Text File"},
    {"PushButton6", "QPushButton", "Frame5", 240, 8220, 3600, 405, "Clear Text"},
    {"PushButton7", "QPushButton", "Frame5", 3960, 8220, 3600, 405, "Load Sample/Example File"},
};

// Rounds twips to the nearest pixel. Adding 7 before dividing by 15 sends a remainder of 7 down
// and 8 up, so 2722 gives 181 and 120 gives 8.
int px(int twips) {
    return (twips + 7) / 15;
}

// Reads the caption as each class stores it: a group box's title, the other three classes' text.
// Any other class yields an empty string, so only rows for these four classes should carry text.
QString textOf(QWidget* w) {
    if (auto* b = qobject_cast<QPushButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* r = qobject_cast<QRadioButton*>(w))
        return r->text();
    return {};
}

} // namespace

TEST_F(MainWindow, InventoryNamesKindsContainersAndPositions) {
    load();
    // ASSERT stops at the first control that is missing or has no parent, because the checks after
    // it dereference the pointer. The other mismatches are only recorded, so one run lists them
    // all, each tagged with the row's name.
    for (const ControlRow& row : kInventory) {
        QWidget* w = control(row.name);
        ASSERT_NE(w, nullptr) << row.name;
        EXPECT_STREQ(w->metaObject()->className(), row.className) << row.name;
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), row.container) << row.name;
        EXPECT_EQ(w->geometry(), QRect(px(row.left), px(row.top), px(row.width), px(row.height)))
            << row.name;
        if (row.text) {
            EXPECT_EQ(textOf(w), row.text) << row.name;
        }
    }
    EXPECT_EQ(control<QSlider>("Slider1")->minimum(), 0);
    EXPECT_EQ(control<QSlider>("Slider1")->maximum(), 100);
    // Slider2 is centred on zero and moves five steps per page.
    EXPECT_EQ(control<QSlider>("Slider2")->minimum(), -10);
    EXPECT_EQ(control<QSlider>("Slider2")->maximum(), 10);
    EXPECT_EQ(control<QSlider>("Slider2")->pageStep(), 5);
    EXPECT_EQ(control("ListView1")->toolTip(),
              "Drag and drop files here. Double-click item to remove it. Move | line to right "
              "and out of window to reveal full names.");
}

TEST_F(MainWindow, WindowSizeTitleFontsAndColours) {
    load();
    // The controls' area keeps its natural size; the window is at most that large.
    EXPECT_EQ(control("FormContent")->size(), QSize(1064, 593));
    // Equal minimum and maximum sizes mean the content area cannot be resized.
    EXPECT_EQ(control("FormContent")->minimumSize(), control("FormContent")->maximumSize());
    EXPECT_EQ(form->size(), QSize(1064, 593));
    EXPECT_EQ(form->maximumSize(), QSize(1064, 593));
    EXPECT_EQ(form->windowTitle(), "Lumivox");
    EXPECT_EQ(ApplicationTitle(), "Lumivox");
    EXPECT_EQ(Form1::SetAppTitle(), "Lumivox");
    EXPECT_EQ(form->font().family(), "Arial");
    EXPECT_TRUE(form->font().bold());
    EXPECT_DOUBLE_EQ(form->font().pointSizeF(), 9.0);
    EXPECT_DOUBLE_EQ(control("PushButton8")->font().pointSizeF(), 11.25);
    EXPECT_TRUE(control("PushButton8")->font().bold());
    // With no skin file present, these frames, labels and option buttons are painted white.
    for (const char* name : {"Frame1", "Frame8", "Label2", "Option1"})
        EXPECT_EQ(control(name)->palette().color(QPalette::Window), QColor(Qt::white)) << name;
    EXPECT_TRUE(form->styleSheet().isEmpty());
    auto* list = control<QTreeWidget>("ListView1");
    ASSERT_EQ(list->columnCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), "Text File(s)");
    EXPECT_EQ(list->columnWidth(0), px(7000));
    // A clean start records nothing in ui.shown.
    EXPECT_TRUE(ui.shown.isEmpty());
}

TEST_F(MainWindow, SkinFileTurnsFramesToButtonFaceAndAppliesTheStyleSheet) {
    // Writing app/x/o.cjs before load() switches the skin. Frames and labels take the style's
    // standard button colour instead of white, and the file's text ends up in the form's style
    // sheet.
    env.writeFile("app/x/o.cjs", "QPushButton { color: rgb(1, 2, 3); }");
    load();
    const QColor face = form->style()->standardPalette().color(QPalette::Button);
    for (const char* name : {"Frame3", "Frame8", "Label5", "Option2"})
        EXPECT_EQ(control(name)->palette().color(QPalette::Window), face) << name;
    EXPECT_EQ(form->palette().color(QPalette::Window), face);
    EXPECT_TRUE(form->styleSheet().contains("rgb(1, 2, 3)"));
}

TEST_F(MainWindow, BadCursorFileIsReportedAndStartUpGoesOn) {
    env.writeFile("app/HAND-M.CUR", "this is not a cursor");
    load();
    const QStringList texts = ui.messageTexts();
    // The unreadable cursor file gives exactly one report, and its text names the failing start-up
    // statement.
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].contains("in Vocatrix2021/08/31.Form1.Form_Load at line 106\r\r"));
    // Later steps still ran.
    EXPECT_EQ(form->windowTitle(), "Lumivox");
    EXPECT_EQ(control<QTreeWidget>("ListView1")->columnCount(), 1);
}

TEST_F(MainWindow, HoverRuleKeepsTheHourglassExceptOverStartReading) {
    // Copies a real cursor file from the build folder so the form can load its custom hand cursor.
    QFile::copy(test::BuildFolder() + "/HAND-M.CUR", env.path("app/HAND-M.CUR"));
    load();
    // Sends a move with no buttons pressed, at local point (2, 2), straight to w.
    auto move = [&](QWidget* w) {
        QMouseEvent e(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    move(control("PushButton8"));
    EXPECT_EQ(form->mousePointer(), PointerCustom);
    EXPECT_EQ(form->cursor().shape(), Qt::BitmapCursor); // the loaded hand cursor
    move(control("Frame3"));
    EXPECT_EQ(form->mousePointer(), PointerDefault);
    // Once the pointer is the hourglass, hovering over other controls leaves it unchanged. Only
    // Start Reading turns it back into the custom hand.
    form->setMousePointer(PointerHourglass);
    move(control("PushButton8"));
    EXPECT_EQ(form->mousePointer(), PointerHourglass);
    // The move goes to the viewport, the widget inside a QPlainTextEdit that receives its mouse
    // events.
    move(control<QPlainTextEdit>("Text2")->viewport());
    EXPECT_EQ(form->mousePointer(), PointerHourglass);
    move(control("PushButton2"));
    EXPECT_EQ(form->mousePointer(), PointerCustom);
}

TEST_F(MainWindow, WithoutCursorFileTheHandIsQtsPointingHand) {
    load();
    // With no cursor file in the app folder, the custom cursor falls back to Qt's pointing hand.
    EXPECT_EQ(form->customCursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MainWindow, CloseRequestReleasesAndReportsFailures) {
    load();
    int released = 0;
    // The callback counts its calls, so the test can check that close() releases the voice exactly
    // once.
    form->releaseReadingVoice = [&] { ++released; };
    form->show();
    form->close();
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(ui.shown.isEmpty());

    // A second load() starts the form again, this time with a release callback that throws.
    load();
    form->releaseReadingVoice = [] { throw std::runtime_error("voice busy"); };
    form->show();
    form->close();
    // The thrown error becomes one message, its text followed by the statement location, and the
    // window still closes.
    ASSERT_EQ(ui.messages().size(), 1);
    EXPECT_TRUE(ui.messages()[0].text.startsWith(
        "voice busy\r\nin Vocatrix2021/08/31.Form1.Form_QueryUnload at line 100"));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainWindow, GarbageSettingsStartWithReportsInStatementOrderAndAUsableWindow) {
    env.writeFile("app/HAND-M.CUR", "not a cursor");
    // Six stored values that cannot be read as intended, together with the bad cursor file written
    // above.
    for (const auto& [key, value] : {std::pair{keys::VolumeLevel, "loud"},
                                     {keys::SpeechRate, "99"},
                                     {keys::Combo1, "zz"},
                                     {keys::Option1, "maybe"},
                                     {keys::Option2, "perhaps"},
                                     {keys::Snapshot, "\x01\x02"}})
        env.settings().write(key, value);
    load();

    // Each failing statement gives one report, in start-up order, and start-up goes on.
    const QStringList texts = ui.messageTexts();
    // Seven bad inputs yield only three reports, so the remaining bad values are taken in without
    // a message.
    ASSERT_EQ(texts.size(), 3);
    EXPECT_TRUE(texts[0].contains("Form_Load at line 106\r\r"));
    EXPECT_TRUE(texts[1].startsWith(
        "Type mismatch\r\nin Vocatrix2021/08/31.Form1.Form_Load at line 150\r\r"));
    EXPECT_TRUE(texts[2].startsWith(
        "Type mismatch\r\nin Vocatrix2021/08/31.Form1.Form_Load at line 152\r\r"));

    // The window is whole and usable: readable numbers, the options in their design state.
    EXPECT_EQ(control<QSlider>("Slider1")->value(), 0);
    EXPECT_EQ(control<QGroupBox>("Frame1")->title(), "Volume Level = 0");
    // 10 is Slider2's maximum.
    EXPECT_EQ(control<QSlider>("Slider2")->value(), 10);
    EXPECT_EQ(control<QComboBox>("Combo1")->currentIndex(), 0);
    EXPECT_TRUE(control<QRadioButton>("Option1")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("Option2")->isChecked());
    EXPECT_TRUE(control<QGroupBox>("Frame8")->isEnabled());
    EXPECT_EQ(form->windowTitle(), "Lumivox");
    // Clicking Option2 disables the folder box and saves the choice at once, since the setting is
    // read back straight after the click.
    control<QRadioButton>("Option2")->click();
    EXPECT_FALSE(control<QGroupBox>("Frame8")->isEnabled());
    EXPECT_EQ(env.settings().read(keys::Option2, ""), "True");
}
