#pragma once

#include "base/PathHelpers.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"
#include "window/Form1.h"
#include "window/Form1Export.h"

#include <gtest/gtest.h>
#include <memory>
#include <QSlider>

namespace lumivox::test {

// The real window in a private world with its export controller, at full volume and the
// engine's normal rate, for tests of the export's window front end.
struct ExportWindowFixture : ::testing::Test {
    TestEnv env;
    ScriptedInteraction ui;
    std::unique_ptr<Form1> form;
    ExportController* controller = nullptr;

    void SetUp() override {
        SetApplicationFolder(env.makeFolder("app"));
        form = std::make_unique<Form1>(ui, env.settings());
        ASSERT_TRUE(form->Form_Load());
        controller = form->findChild<ExportController*>("ExportController");
        ASSERT_NE(controller, nullptr);
        form->Slider1->setValue(100);
        form->Slider2->setValue(0);
    }
    void TearDown() override {
        form.reset();
        SetApplicationFolder(QString());
    }
};

} // namespace lumivox::test
