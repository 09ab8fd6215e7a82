#pragma once

#include "base/Failure.h"
#include "speech/EngineSeam.h"

namespace lumivox::test {

// An engine that lists one voice but cannot load it, as when a voice's engine is missing.
class FailingEngine : public speech::Engine {
public:
    QString name() const override { return QStringLiteral("broken"); }
    QList<speech::EngineVoice> voices() override {
        return {{QStringLiteral("Broken Voice"), "broken", {QStringLiteral("xx")}, {1}}};
    }
    void synthesize(const QByteArray&, const QString&, int, const speech::SampleSink&) override {
        throw failures::classNotRegistered();
    }
};

// Adds the failing engine for the life of the object.
struct FailingEngineInstalled {
    FailingEngineInstalled() { speech::seam::AddEngine(std::make_shared<FailingEngine>()); }
    ~FailingEngineInstalled() { speech::seam::RemoveAddedEngines(); }
};

} // namespace lumivox::test
