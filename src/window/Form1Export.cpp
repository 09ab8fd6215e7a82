#include "Form1Export.h"

#include "base/ErrorReport.h"
#include "base/Interaction.h"
#include "base/Locations.h"
#include "base/PathHelpers.h"
#include "export/Encoder.h"
#include "export/ExportRun.h"
#include "export/OutputPath.h"
#include "ExportProgressWindow.h"
#include "Form1.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTreeWidget>

namespace lumivox {

namespace {

// The window as the export run sees it: options, voice and sliders read when asked.
class WindowFrontEnd : public ExportFrontEnd {
public:
    WindowFrontEnd(Form1& form, ExportController& controller, ExportProgressWindow& window)
        : form_(form), controller_(controller), window_(window) {}

    Interaction& ui() override { return form_.ui(); }
    QString outputPathFor(const QString& source) override {
        return OutputPathFor(
            source, {form_.Option1->isChecked(), form_.Option2->isChecked(), form_.Text3->text()});
    }
    speech::SpeechParams speechParams() override {
        return {form_.Combo1->currentIndex(), form_.Slider1->value(), form_.Slider2->value()};
    }
    void progress(const ExportProgress& p) override {
        window_.showProgress(p);
        emit controller_.progressed(p.fraction);
    }

private:
    Form1& form_;
    ExportController& controller_;
    ExportProgressWindow& window_;
};

} // namespace

ExportController::ExportController(Form1& form) : QObject(&form), form_(form) {
    setObjectName(QStringLiteral("ExportController"));
    connect(form.PushButton8, &QPushButton::clicked, this, &ExportController::PushButton8_Click);
    // Closing the window stops a run; it removes what it had not finished.
    connect(&form, &Form1::windowClosed, this, [this] {
        if (run_)
            run_->cancel();
    });
}

void ExportController::PushButton8_Click() {
    Procedure p(form_.ui(), locations::PushButton8_Click);
    if (p.test(100, [&] { return form_.SaveBusy; }))
        return;
    p.step(102, [&] { form_.SaveBusy = true; });
    const auto end = [&] { p.step(192, [&] { form_.SaveBusy = false; }); };

    if (p.test(104, [&] { return form_.ListView1->topLevelItemCount() == 0; }))
        return end();
    if (p.test(106, [&] { return form_.Option1->isChecked() && !IsFolder(form_.Text3->text()); })) {
        p.step(190, [&] {
            form_.ui().inform(
                QStringLiteral("Folder does not exist. Please select another folder."));
        });
        return end();
    }
    p.step(108, [&] { form_.setMousePointer(PointerHourglass); });

    // The encoder is found before anything is done: without one the run does not start.
    EncoderChoice encoder;
    p.step(110, [&] { encoder = FindEncoder(form_.settings()); });
    if (encoder.path.isEmpty()) {
        p.step(112, [&] { form_.ui().inform(MissingEncoderMessage(encoder.name)); });
        p.step(186, [&] { form_.setMousePointer(PointerDefault); });
        return end();
    }

    // The files listed now; files added during the run are not exported by it.
    QStringList sources;
    p.step(114, [&] {
        const int count = form_.ListView1->topLevelItemCount();
        for (int i = 0; i < count; ++i)
            sources.append(form_.ListView1->topLevelItem(i)->text(0));
    });

    ExportResult result;
    p.step(116, [&] {
        ExportProgressWindow window(&form_);
        WindowFrontEnd frontEnd(form_, *this, window);
        ExportRun run(frontEnd, encoder.path, sources);
        connect(&window, &ExportProgressWindow::cancelRequested, &run, &ExportRun::cancel);
        window.show();
        run_ = &run;
        result = run.run();
        run_ = nullptr;
    });
    p.step(186, [&] { form_.setMousePointer(PointerDefault); });
    // A run ended by closing the window says nothing more: the program is ending.
    if (!form_.isClosing()) {
        p.step(188, [&] {
            form_.ui().inform(
                result.setupFailure.isEmpty()
                    ? ClosingMessage(result.cancelled, result.failures, result.replaced)
                    : result.setupFailure);
        });
    }
    end();
}

} // namespace lumivox
