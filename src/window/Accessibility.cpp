/*
 * Gives the main window's controls accessible names, descriptions and a tab order from one table,
 * then adds generic descriptions to group boxes and labels. It also binds window-wide keyboard
 * shortcuts that click buttons or stop reading. It reads the form's widget members directly, so it
 * can only run once they exist.
 */
#include "Accessibility.h"

#include "Form1.h"
#include "NamedComboBox.h"
#include "SpeechPanel.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QTreeWidget>

namespace lumivox {

namespace {

// One row of the table: the control, an optional accessible name, and its accessible description.
struct Description {
    QWidget* widget;
    const char* name; // empty: the control's own caption names it (and follows its changes)
    const char* description;
};

// Each key gets its own QShortcut, owned by the form, with WindowShortcut context. It fires
// anywhere in the window, not only when the button has focus.
void addShortcuts(Form1& form, QAbstractButton* button, std::initializer_list<QKeySequence> keys) {
    for (const QKeySequence& key : keys) {
        auto* shortcut = new QShortcut(key, &form);
        shortcut->setContext(Qt::WindowShortcut);
        // Like a press of the button: a disabled button does nothing.
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    }
}

} // namespace

void MakeAccessible(Form1& form) {
    InstallNamedComboBoxes();
    // The row order is also the tab order built below.
    const Description table[] = {
        {form.ListView1, "Text files",
         "The text files to save as MP3 files. Press Delete or double-click to remove one."},
        {form.PushButton3, "", "Adds text files to the list."},
        {form.PushButton1, "", "Adds every text file of a folder to the list."},
        {form.PushButton10, "", "Empties the list of text files."},
        {form.PushButton11, "", "Adds the sample text files to the list."},
        {form.Slider1, "Volume", "Volume of the voice, from 0 to 100."},
        {form.Slider2, "Speech rate", "Speed of the voice, from -10 (slow) to 10 (fast)."},
        {form.PushButton14, "", "Says a short test sentence at the chosen speed."},
        {form.Combo1, "Voice", "The voice that reads aloud and makes the MP3 files."},
        {form.PushButton13, "", "Lists the voices installed now."},
        {form.PushButton12, "", "Explains how to install more voices."},
        {form.PushButton2, "",
         "Reads the text aloud: the selection, or from the cursor's sentence to the end. "
         "Press again to pause and to resume. Shortcut: F5 or Ctrl+Space; Escape stops."},
        {form.Option1, "", "Saves the MP3 files in the folder below."},
        {form.Text3, "Output folder", "The folder the MP3 files are saved in."},
        {form.PushButton9, "Choose output folder", "Chooses the folder for the MP3 files."},
        {form.Option2, "", "Saves each MP3 file beside its text file."},
        {form.Combo2, "Audio format",
         "The kind of audio file made: MP3, M4B audiobook (AAC) or Opus, each with chapters, "
         "tags and cover."},
        {form.PushButton8, "", "Saves every listed text file as an MP3 file. Shortcut: Ctrl+M."},
        {form.Text2, "Text to read",
         "The text read aloud. The sentence being read is highlighted. The context menu holds "
         "the pronunciation rules."},
        {form.PushButton4, "", "Loads a text file into the text box. Shortcut: Ctrl+O."},
        {form.PushButton5, "", "Saves the text box to a text file. Shortcut: Ctrl+S."},
        {form.PushButton6, "", "Empties the text box."},
        {form.PushButton7, "", "Loads the first sample text into the text box."},
    };
    QWidget* previous = nullptr;
    for (const Description& d : table) {
        // An empty name, whose first character is the terminator, leaves the control's accessible
        // name unset.
        if (*d.name)
            d.widget->setAccessibleName(QString::fromUtf8(d.name));
        d.widget->setAccessibleDescription(QString::fromUtf8(d.description));
        // Each control is chained after the one before it, so Tab runs ListView1, PushButton3,
        // PushButton1 and onward down the table. The first row gets no predecessor.
        if (previous)
            QWidget::setTabOrder(previous, d.widget);
        previous = d.widget;
    }
    // Every group box gets this generic text first; Frame8's description is overwritten just
    // below, so the order of these steps matters.
    for (QGroupBox* frame : form.findChildren<QGroupBox*>())
        frame->setAccessibleDescription(QStringLiteral("A group of controls."));
    // The untitled frame around the folder field belongs to the first save option: it is
    // named after it, so the field and its option are heard as one group.
    form.Frame8->setAccessibleName(form.Option1->text());
    form.Frame8->setAccessibleDescription(
        QStringLiteral("The folder the first save option saves the MP3 files in."));
    // Every label in the form gets the same description, whatever it stands beside.
    for (QLabel* label : form.findChildren<QLabel*>())
        label->setAccessibleDescription(QStringLiteral("A caption of the slider beside it."));
    // Tab leaves the text box instead of typing a tab, so the keyboard can get out of it.
    form.Text2->setTabChangesFocus(true);

    // F5 and Ctrl+Space both act as a press of the read-aloud button, including its pause and
    // resume.
    addShortcuts(form, form.PushButton2,
                 {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Space)});
    // Escape ends a reading, running or paused.
    auto* stop = new QShortcut(QKeySequence(Qt::Key_Escape), &form);
    stop->setContext(Qt::WindowShortcut);
    // The form owns the shortcut, so the captured reference lives as long as it. speechPanel is
    // checked at each press, and Escape does nothing while it is null.
    QObject::connect(stop, &QShortcut::activated, &form, [&form] {
        if (form.speechPanel)
            form.speechPanel->StopReading();
    });
    // Ctrl+O, Ctrl+S and Ctrl+M press the load, save and export buttons, matching the shortcuts
    // named in their descriptions.
    addShortcuts(form, form.PushButton4, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    addShortcuts(form, form.PushButton5, {QKeySequence(Qt::CTRL | Qt::Key_S)});
    addShortcuts(form, form.PushButton8, {QKeySequence(Qt::CTRL | Qt::Key_M)});
}

} // namespace lumivox
