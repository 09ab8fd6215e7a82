#include "Form1Export.h"

#include "base/ErrorReport.h"
#include "base/Interaction.h"
#include "HandlerLocations.h"
#include "base/PathHelpers.h"
#include "base/SettingsStore.h"
#include "export/Encoder.h"
#include "export/ExportRun.h"
#include "export/OutputPath.h"
#include "ExportProgressWindow.h"
#include "FileListItems.h"
#include "Form1.h"
#include "OutputFolderOptions.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>
#include <tuple>
#include <utility>

namespace lumivox {

namespace {

// The window as the export run sees it: options, voice and sliders read when asked.
// It lives as long as its run, as the run's child.
class WindowFrontEnd : public QObject, public ExportFrontEnd {
public:
    // The format is the one chosen when the run started: every file of it is of that kind.
    WindowFrontEnd(Form1& form, AudioFormat format) : form_(form), format_(format) {}

    Interaction& ui() override { return form_.ui(); }
    QString outputPathFor(const QString& source) override {
        return OutputPathFor(source, {form_.Option1->isChecked(), form_.Option2->isChecked(),
                                      form_.Text3->text(), format_});
    }
    speech::SpeechParams speechParams() override {
        return {form_.Combo1->currentIndex(), form_.Slider1->value(), form_.Slider2->value()};
    }

private:
    Form1& form_;
    AudioFormat format_;
};

// The closing box: a run that failed for every file says that nothing was saved.
QString WindowClosingMessage(const ExportResult& result) {
    QString text = ClosingMessage(result.cancelled, result.failures, result.replaced);
    if (!result.cancelled && result.saved.isEmpty() && !result.failures.isEmpty())
        text.replace(0, int(qstrlen("Done.")), QStringLiteral("No MP3 file was saved."));
    return text;
}

constexpr const char* kSubtitlesKey = "Subtitles";
constexpr const char* kAudiobookTitle = "Save all as one audiobook";

// The window's format choice.
AudioFormat chosenFormat(const Form1& form) {
    return ParseAudioFormat(form.Combo2->currentText());
}

} // namespace

ExportController::ExportController(Form1& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("ExportController"));
    connect(form.PushButton8, &QPushButton::clicked, this, &ExportController::PushButton8_Click);

    // The file list's context menu: reached without moving any control of the window.
    menu_ = new QMenu(form.ListView1);
    menu_->setObjectName(QStringLiteral("FileListMenu"));
    QAction* book = menu_->addAction(QStringLiteral("Save all as one audiobook..."));
    book->setObjectName(QStringLiteral("SaveAudiobookAction"));
    connect(book, &QAction::triggered, this, &ExportController::SaveAudiobook_Click);
    QMenu* text = menu_->addMenu(QStringLiteral("Synchronised text"));
    text->setObjectName(QStringLiteral("SubtitlesMenu"));
    auto* group = new QActionGroup(text);
    const QString current = subtitleSetting();
    for (const auto& [value, label, name] :
         {std::tuple{"", "None", "SubtitlesNoneAction"},
          std::tuple{"lrc", "LRC lyrics (.lrc) beside each MP3", "SubtitlesLrcAction"},
          std::tuple{"srt", "SubRip subtitles (.srt) beside each MP3", "SubtitlesSrtAction"}}) {
        QAction* a = text->addAction(QString::fromLatin1(label));
        a->setObjectName(QString::fromLatin1(name));
        a->setCheckable(true);
        a->setChecked(current == QLatin1String(value));
        group->addAction(a);
        const QString chosen = QString::fromLatin1(value);
        connect(a, &QAction::triggered, this, [this, chosen] {
            form_.settings().write(QString::fromLatin1(kSubtitlesKey), chosen);
        });
    }
    form.ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(form.ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        menu_->popup(form_.ListView1->viewport()->mapToGlobal(at));
    });
    // Closing the window stops a run; it removes what it had not finished.
    connect(&form, &Form1::windowClosed, this, [this] {
        if (run_)
            run_->cancel();
    });
}

QString ExportController::subtitleSetting() const {
    return form_.settings().read(QString::fromLatin1(kSubtitlesKey), QString()).trimmed().toLower();
}

void ExportController::PushButton8_Click() {
    runExport(QString());
}

void ExportController::SaveAudiobook_Click() {
    if (form_.SaveBusy || form_.ListView1->topLevelItemCount() == 0)
        return;
    const AudioFormat format = chosenFormat(form_);
    const QString extension = AudioExtension(format);
    const QString filter =
        QStringLiteral("%1 Audio (*%2)|*%2").arg(AudioFormatName(format), extension);
    QString book = form_.ui().saveFile(QString::fromLatin1(kAudiobookTitle), filter);
    if (book.isEmpty())
        return;
    if (QFileInfo(book).suffix().isEmpty())
        book += extension;
    else if (format != AudioFormat::Mp3)
        book = WithAudioExtension(book, format);
    runExport(QFileInfo(book).absoluteFilePath());
}

void ExportController::runExport(const QString& book) {
    Procedure p(form_.ui(), locations::PushButton8_Click);
    if (p.test(100, [&] { return form_.SaveBusy; }))
        return;
    p.step(102, [&] { form_.SaveBusy = true; });
    const auto end = [&] { p.step(192, [&] { form_.SaveBusy = false; }); };

    if (p.test(104, [&] { return form_.ListView1->topLevelItemCount() == 0; }))
        return end();
    // A book goes where its dialog said; the save options do not apply to it.
    if (p.test(106, [&] {
            return book.isEmpty() && form_.Option1->isChecked() && !IsFolder(form_.Text3->text());
        })) {
        p.step(190, [&] {
            form_.ui().inform(
                QStringLiteral("Folder does not exist. Please select another folder."));
        });
        return end();
    }
    // A folder that takes no files is named before anything is done.
    if (book.isEmpty() && form_.Option1->isChecked()) {
        const QString refusal = UnwritableFolderMessage(form_.Text3->text());
        if (!refusal.isEmpty()) {
            p.step(190, [&] { form_.ui().inform(refusal); });
            return end();
        }
    }
    p.step(108, [&] { form_.setMousePointer(PointerHourglass); });

    // The encoder is found before anything is done: without one the run does not start.
    const AudioFormat format = chosenFormat(form_);
    EncoderChoice encoder;
    p.step(110, [&] { encoder = FindEncoder(form_.settings()); });
    if (encoder.path.isEmpty() && format == AudioFormat::Mp3) { // M4B and Opus need no LAME
        p.step(112, [&] { form_.ui().inform(MissingEncoderMessage(encoder.name)); });
        p.step(186, [&] { form_.setMousePointer(PointerDefault); });
        return end();
    }

    // The files listed now; files added during the run are not exported by it.
    QStringList sources;
    p.step(114, [&] { sources = ListPaths(form_.ListView1); });

    p.step(116, [&] {
        // The run before and its window, kept since it ended (their signals may have been
        // on the way out when it did).
        delete endedRun_;
        delete endedWindow_;
        endedRun_ = nullptr;
        endedWindow_ = nullptr;
        progressWindow_ = new ExportProgressWindow(&form_);
        progressWindow_->setSources(sources);
        auto* frontEnd = new WindowFrontEnd(form_, format);
        run_ = new ExportRun(*frontEnd, encoder.path, sources, this);
        frontEnd->setParent(run_);
        run_->setSubtitles(ParseSubtitleFormat(subtitleSetting()));
        run_->setFormat(format);
        if (!book.isEmpty())
            run_->setBook(book);
        connect(progressWindow_, &ExportProgressWindow::cancelRequested, run_, &ExportRun::cancel);
        connect(run_, &ExportRun::progressed, this, [this](const ExportProgress& progress) {
            progressWindow_->showProgress(progress);
            emit progressed(progress.fraction);
        });
        connect(run_, &ExportRun::finished, this, &ExportController::onRunFinished);
        progressWindow_->show();
        run_->start();
    });
    if (!run_ || !run_->isRunning()) // the run could not be started: the handler ends here
        onRunFinished(ExportResult{});
}

// The rest of the handler, once the run has ended.
void ExportController::onRunFinished(const ExportResult& result) {
    Procedure p(form_.ui(), locations::PushButton8_Click);
    if (progressWindow_) {
        progressWindow_->hide();
        endedWindow_ = std::exchange(progressWindow_, nullptr);
    }
    if (run_) {
        // It is still sending this signal: it goes with the next run or with this controller.
        run_->disconnect(this);
        endedRun_ = run_;
        run_ = nullptr;
    }
    p.step(186, [&] { form_.setMousePointer(PointerDefault); });
    // A run ended by closing the window says nothing more: the program is ending.
    if (!form_.isClosing()) {
        p.step(188, [&] {
            form_.ui().inform(result.setupFailure.isEmpty() ? WindowClosingMessage(result)
                                                            : result.setupFailure);
        });
    }
    p.step(192, [&] { form_.SaveBusy = false; });
    emit exportEnded();
}

} // namespace lumivox
