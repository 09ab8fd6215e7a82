#pragma once

#include "base/PathHelpers.h"
#include "support/ScriptedInteraction.h"
#include "support/TestEnv.h"
#include "window/Form1.h"

#include <gtest/gtest.h>
#include <memory>

namespace lumivox::test {

// The real main window in a private world: its own settings, temporary folder and
// application folder ("app" inside the temporary folder), dialogs answered by a script.
struct WindowFixture : ::testing::Test {
    TestEnv env;
    ScriptedInteraction ui;
    std::unique_ptr<Form1> form;

    void SetUp() override { SetApplicationFolder(env.makeFolder("app")); }
    void TearDown() override {
        form.reset();
        SetApplicationFolder(QString());
    }
    // Makes the window and runs its start-up sequence; false when the program would end.
    bool start() {
        form = std::make_unique<Form1>(ui, env.settings());
        return form->Form_Load();
    }
    template <class W = QWidget> W* control(const char* name) {
        W* w = form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

} // namespace lumivox::test
