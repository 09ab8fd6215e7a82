#include "Form1.h"

#include "Accessibility.h"
#include "base/ErrorReport.h"
#include "base/Failure.h"
#include "base/Interaction.h"
#include "HandlerLocations.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "base/StopSignals.h"
#include "CursorFile.h"
#include "Form1Export.h"
#include "InputArea.h"
#include "SpeechPanel.h"
#include "TextBoxMenu.h"
#include "WindowFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace lumivox {

namespace {

constexpr int kTwipsPerPixel = 15;
constexpr int kClientWidth = 15960 / kTwipsPerPixel; // 1064
constexpr int kClientHeight = 8895 / kTwipsPerPixel; // 593
const QString kListTooltip = QStringLiteral(
    "Drag and drop files here. Double-click item to remove it. Move | line to right and out of "
    "window to reveal full names.");

int px(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

template <class W>
W* make(QWidget* container, const char* name, int left, int top, int width, int height) {
    auto* w = new W(container);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(px(left), px(top), px(width), px(height));
    return w;
}

QFont arial(qreal points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

void setBackground(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, colour);
    w->setPalette(palette);
    // Labels and option buttons show their frame's colour through: the style shades a frame's
    // inside slightly, and a filled label would stand out from it as a band.
    w->setAutoFillBackground(!qobject_cast<QLabel*>(w) && !qobject_cast<QRadioButton*>(w));
}

} // namespace

Form1::Form1(Interaction& ui, SettingsStore& settings, QWidget* parent)
    : QWidget(parent), ui_(ui), settings_(settings) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(arial(9));
    setBackground(this, Qt::white);
    // The controls keep their places on a content area of the natural size; the window is at
    // most that large and scrolls the content when the screen is smaller.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("FormContent"));
    content_->setFixedSize(kClientWidth, kClientHeight);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("FormScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls; the area follows the focus
    scroll_->setWidget(content_);         // the area fills the content with the window's colour
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    setMaximumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    createControls();
    // A settings file that cannot be written is said once; the choices still hold this run.
    settings_.onWriteFailure([this](const QString& message) {
        ui_.message(message, ApplicationTitle(), MessageButtons::Ok, MessageIcon::Warning);
    });
    input = std::make_unique<InputArea>(*this);
    new ExportController(*this); // "Save Audio As MP3"
    speechPanel = std::make_unique<SpeechPanel>(*this);
    MakeAccessible(*this);
    {
        // Filled once the box answers screen readers by its name: an entry added before would
        // make Qt's own interface, which names the box by its entry. Nothing is stored yet.
        const QSignalBlocker quiet(Combo2);
        Combo2->addItems({QStringLiteral("MP3"), QStringLiteral("M4B"), QStringLiteral("Opus")});
    }
    InstallTextBoxMenu(*this);
    LoadPronunciationRules(settings);
}

void Form1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fitted_)
        return;
    fitted_ = true;
    fitToScreen();
    // The frame the window manager adds is known once it has framed the window; the window
    // is fitted again then, and whenever it moves to another screen.
    QTimer::singleShot(300, this, &Form1::fitToScreen);
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, [this] { fitToScreen(); });
}

void Form1::fitToScreen() {
    const QScreen* shownOn = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shownOn)
        return;
    // Until the frame is known, room is kept for an ordinary title bar and border.
    QMargins frame(4, 28, 4, 4);
    if (const QRect outer = frameGeometry(); outer != geometry() && outer.contains(geometry()))
        frame = QMargins(geometry().left() - outer.left(), geometry().top() - outer.top(),
                         outer.right() - geometry().right(), outer.bottom() - geometry().bottom());
    const QRect fitted =
        FittedGeometry(QSize(kClientWidth, kClientHeight), shownOn->availableGeometry(), frame);
    if (fitted.size() != size())
        resize(fitted.size());
    const QRect outer = frameGeometry();
    if (!shownOn->availableGeometry().contains(outer))
        move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
}

Form1::~Form1() {
    settings_.onWriteFailure(nullptr);
}

void Form1::createControls() {
    Frame3 = make<QGroupBox>(content_, "Frame3", 120, 120, 7800, 2715);
    Frame3->setTitle(QStringLiteral("Text File(s)"));
    ListView1 = make<QTreeWidget>(Frame3, "ListView1", 240, 300, 7320, 1215);
    ListView1->setColumnCount(0);
    ListView1->setRootIsDecorated(false);
    ListView1->setToolTip(kListTooltip);
    PushButton3 = make<QPushButton>(Frame3, "PushButton3", 240, 1600, 3600, 405);
    PushButton3->setText(QStringLiteral("Add Text Files"));
    PushButton1 = make<QPushButton>(Frame3, "PushButton1", 3960, 1600, 3600, 405);
    PushButton1->setText(QStringLiteral("Add All Text Files In Folder"));
    PushButton10 = make<QPushButton>(Frame3, "PushButton10", 240, 2110, 3600, 405);
    PushButton10->setText(QStringLiteral("Clear List"));
    PushButton11 = make<QPushButton>(Frame3, "PushButton11", 3960, 2110, 3600, 405);
    PushButton11->setText(QStringLiteral("Load Sample/Example Files"));

    Frame1 = make<QGroupBox>(content_, "Frame1", 120, 2880, 7800, 855);
    Frame1->setTitle(QStringLiteral("Volume Control"));
    Slider1 = make<QSlider>(Frame1, "Slider1", 540, 300, 6555, 315);
    Slider1->setOrientation(Qt::Horizontal);
    Slider1->setRange(0, 100);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    Label2 = make<QLabel>(Frame1, "Label2", 150, 360, 375, 195);
    Label2->setText(QStringLiteral("Min."));
    Label3 = make<QLabel>(Frame1, "Label3", 7170, 345, 405, 225);
    Label3->setText(QStringLiteral("Max."));

    Frame4 = make<QGroupBox>(content_, "Frame4", 120, 3810, 7800, 870);
    Frame4->setTitle(QStringLiteral("Speed of Speech"));
    Slider2 = make<QSlider>(Frame4, "Slider2", 660, 300, 4845, 315);
    Slider2->setOrientation(Qt::Horizontal);
    Slider2->setRange(-10, 10);
    Slider2->setSingleStep(1);
    Slider2->setPageStep(5);
    PushButton14 = make<QPushButton>(Frame4, "PushButton14", 6120, 300, 1440, 345);
    PushButton14->setText(QStringLiteral("Test Speed"));
    Label6 = make<QLabel>(Frame4, "Label6", 225, 330, 615, 255);
    Label6->setText(QStringLiteral("Slow"));
    Label5 = make<QLabel>(Frame4, "Label5", 5550, 345, 360, 225);
    Label5->setText(QStringLiteral("Fast"));

    Frame2 = make<QGroupBox>(content_, "Frame2", 120, 4740, 7800, 840);
    Frame2->setTitle(QStringLiteral("Voice Used"));
    Combo1 = make<QComboBox>(Frame2, "Combo1", 240, 300, 4200, 345);
    PushButton13 = make<QPushButton>(Frame2, "PushButton13", 4560, 300, 1440, 345);
    PushButton13->setText(QStringLiteral("Refresh List"));
    PushButton12 = make<QPushButton>(Frame2, "PushButton12", 6120, 300, 1440, 345);
    PushButton12->setText(QStringLiteral("Add Voices"));

    PushButton2 = make<QPushButton>(content_, "PushButton2", 120, 5700, 7800, 405);
    PushButton2->setText(QStringLiteral("Start Reading"));

    Frame6 = make<QGroupBox>(content_, "Frame6", 120, 6150, 7800, 2700);
    Frame6->setTitle(QStringLiteral("Save MP3 File(s)"));
    Frame7 = make<QGroupBox>(Frame6, "Frame7", 240, 270, 7320, 1815);
    Frame7->setTitle(QStringLiteral("Save Option"));
    Option1 = make<QRadioButton>(Frame7, "Option1", 240, 300, 3615, 255);
    Option1->setText(QStringLiteral("Save results to this folder:"));
    Option1->setChecked(true);
    Frame8 = make<QGroupBox>(Frame7, "Frame8", 480, 510, 6600, 780);
    Text3 = make<QLineEdit>(Frame8, "Text3", 240, 300, 5310, 345);
    PushButton9 = make<QPushButton>(Frame8, "PushButton9", 5760, 300, 600, 345);
    PushButton9->setText(QStringLiteral("..."));
    Option2 = make<QRadioButton>(Frame7, "Option2", 240, 1410, 3615, 255);
    Option2->setText(QStringLiteral("Save results in folder of original file"));
    Label7 = make<QLabel>(Frame7, "Label7", 4080, 1410, 960, 255);
    Label7->setText(QStringLiteral("&Format:"));
    Combo2 = make<QComboBox>(Frame7, "Combo2", 5040, 1350, 2040, 345);
    Label7->setBuddy(Combo2);
    PushButton8 = make<QPushButton>(Frame6, "PushButton8", 240, 2160, 7320, 405);
    PushButton8->setText(QStringLiteral("Save Audio As MP3"));

    Frame5 = make<QGroupBox>(content_, "Frame5", 8040, 120, 7800, 8730);
    Frame5->setTitle(QStringLiteral("Text To Read"));
    Text2 = make<QPlainTextEdit>(Frame5, "Text2", 240, 300, 7320, 7305);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PushButton4 = make<QPushButton>(Frame5, "PushButton4", 240, 7710, 3600, 405);
    PushButton4->setText(QStringLiteral("Load Text From Text File"));
    PushButton5 = make<QPushButton>(Frame5, "PushButton5", 3960, 7710, 3600, 405);
    PushButton5->setText(QStringLiteral("Save Text To Text File"));
    PushButton6 = make<QPushButton>(Frame5, "PushButton6", 240, 8220, 3600, 405);
    PushButton6->setText(QStringLiteral("Clear Text"));
    PushButton7 = make<QPushButton>(Frame5, "PushButton7", 3960, 8220, 3600, 405);
    PushButton7->setText(QStringLiteral("Load Sample/Example File"));

    // Fonts and white design colours; every control reports mouse moves for the hover rule.
    const QFont buttonFont = arial(11.25);
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setFont(buttonFont);
        b->setMouseTracking(true);
        b->installEventFilter(this);
    }
    for (QGroupBox* f : findChildren<QGroupBox*>()) {
        setBackground(f, Qt::white);
        f->setMouseTracking(true);
        f->installEventFilter(this);
    }
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QLabel*>(w) || qobject_cast<QRadioButton*>(w))
            setBackground(w, Qt::white);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(this), content_, Text2->viewport(), ListView1->viewport()}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

QString Form1::SetAppTitle() {
    QString title = QStringLiteral("Lumivox");
    // Cut before the last space, at least once and while longer than 40 characters. A name
    // without a space is kept whole.
    do {
        const qsizetype space = title.lastIndexOf(u' ');
        if (space < 0)
            break;
        title.truncate(space);
    } while (title.size() > 40);
    // Only the message boxes take it: as Qt's application display name it would be appended
    // to every window's title on X11 and Wayland ("Application Error — Lumivox").
    SetApplicationTitle(title);
    return title;
}

void Form1::setMousePointer(int value) {
    mousePointer_ = value;
    switch (value) {
    case PointerHourglass:
        setCursor(Qt::WaitCursor);
        break;
    case PointerCustom:
        setCursor(customCursor());
        break;
    default:
        unsetCursor();
        break;
    }
}

QCursor Form1::customCursor() const {
    return handCursor_ ? *handCursor_ : QCursor(Qt::PointingHandCursor);
}

void Form1::applySkin(const QString& skinFile) {
    const QColor buttonFace = style()->standardPalette().color(QPalette::Button);
    setBackground(this, buttonFace);
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w) ||
            qobject_cast<QRadioButton*>(w))
            setBackground(w, buttonFace);
    }
    QFile file(skinFile);
    if (!file.open(QIODevice::ReadOnly))
        throw failures::permissionDenied();
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

bool Form1::Form_Load() {
    Procedure p(ui_, locations::Form_Load);
    const QString appFolder = DataFolder();

    // 1. Skin.
    const QString skinFile = appFolder + QStringLiteral("/x/o.cjs");
    if (p.test(102, [&] { return IsExistingFile(skinFile); }))
        p.step(102, [&] { applySkin(skinFile); });

    // 2. Hand cursor.
    const QString cursorFile = appFolder + QStringLiteral("/HAND-M.CUR");
    if (p.test(104, [&] { return FileExists(cursorFile); })) {
        p.step(106, [&] { handCursor_ = LoadCursorFile(cursorFile); });
    }

    // 3.-4. Sample files: recorded at the first start that finds them.
    input->recordSampleFilesAtStartUp(p);

    // 5. Titles.
    p.step(132, [&] {
        setWindowTitle(QStringLiteral("Lumivox"));
        setWindowIcon(QIcon(appFolder + QStringLiteral("/lumivox.png")));
        SetAppTitle();
    });

    // 6. Voices: without them the program ends before the window shows.
    bool voicesListed = true;
    p.step(134, [&] { voicesListed = speechPanel->FillVoiceList(Combo1); });
    if (!voicesListed)
        return false;

    // 7. The file list's column.
    p.step(136, [&] {
        ListView1->setColumnCount(1);
        ListView1->setHeaderLabels({QStringLiteral("Text File(s)")});
    });
    p.step(138, [&] { ListView1->setColumnWidth(0, px(7000)); });

    // 8.-11. Volume and rate sliders and their frame captions.
    speechPanel->RestoreSliders(p);

    // 12.-14. Output folder and save options.
    input->restoreSaveOptionsAtStartUp(p);

    return true;
}

void Form1::closeEvent(QCloseEvent* event) {
    Procedure p(ui_, locations::Form_QueryUnload);
    p.step(100, [&] {
        if (releaseReadingVoice)
            releaseReadingVoice();
    });
    event->accept();
    closing_ = true;
    emit windowClosed();
    // Unload: closing the window ends the program, also from inside a nested wait.
    QCoreApplication::quit();
}

void Form1::closeOnStopSignals() {
    stopSignals_ = std::make_unique<StopSignals>([this] { close(); });
}

void Form1::applyHoverRule(QObject* watched) {
    if (watched == PushButton2) {
        setMousePointer(PointerCustom);
        return;
    }
    if (mousePointer_ == PointerHourglass)
        return;
    if (qobject_cast<QPushButton*>(watched))
        setMousePointer(PointerCustom);
    else
        setMousePointer(PointerDefault);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        applyHoverRule(watched);
        // A button ignores moves without a pressed mouse button, which would hand the move on
        // to the frame below and undo the rule; the move ends at the button.
        if (qobject_cast<QPushButton*>(watched) &&
            static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumivox
