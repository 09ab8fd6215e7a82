#pragma once

#include "speech/PronunciationRules.h"

#include <optional>
#include <QDialog>
#include <QString>

class QTableWidget;

namespace lumivox {

class Interaction;

// A small editor of the pronunciation rules file: one row per rule (kind, language, the word
// or expression, what to say instead). OK refuses a rule that cannot work, with the reason,
// and otherwise saves the file and makes the rules the ones the program speaks with.
class PronunciationDialog : public QDialog {
    Q_OBJECT
public:
    PronunciationDialog(Interaction& ui, QString rulesFile, QWidget* parent = nullptr);

    // Adds a row; the kind is "word" or "regex".
    void addRule(const speech::PronunciationRule& rule);
    // The rules the rows hold now (empty rows left out).
    QList<speech::PronunciationRule> rows() const;

    void accept() override;

private:
    std::optional<speech::PronunciationRule> ruleAt(int row) const;

    Interaction& ui_;
    QString file_;
    QTableWidget* table_ = nullptr;
};

} // namespace lumivox
