/*
 * Shows the pronunciation rules kept in a file as an editable table and writes them back on OK.
 * The constructor builds a table with a kind combo box and three text cells per row, then loads
 * the file. Rules the loader could not use, or a Failure thrown while loading, are listed in a
 * note above the table instead of stopping the dialog. ruleAt turns one row back into a rule and
 * rows collects every non-empty one. accept checks each row, saves them all, and only after a
 * successful save makes them the active rules and closes.
 */
#include "PronunciationDialog.h"

#include "base/Failure.h"
#include "base/Interaction.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace lumivox {

namespace {
// The column order matches the header labels set on the table: the kind is a cell widget, the
// other three are RuleCell items.
enum Column { KindColumn, LanguageColumn, FindColumn, ReplaceColumn };
const QString kWholeWord = QStringLiteral("Whole word");
const QString kExpression = QStringLiteral("Regular expression");

// A cell a screen reader names by its column and its text ("Language: en"), so an empty cell
// still has a name.
class RuleCell : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    // Without a table there is no header to look up, so the plain role value is returned. The
    // qualified base call reads the display text without dispatching back into this override.
    QVariant data(int role) const override {
        if (role != Qt::AccessibleTextRole || !tableWidget())
            return QTableWidgetItem::data(role);
        const QTableWidgetItem* header = tableWidget()->horizontalHeaderItem(column());
        const QString text = QTableWidgetItem::data(Qt::DisplayRole).toString();
        return (header ? header->text() : QString()) + QStringLiteral(": ") +
               (text.isEmpty() ? QStringLiteral("empty") : text);
    }
};
} // namespace

PronunciationDialog::PronunciationDialog(Interaction& ui, QString rulesFile, QWidget* parent)
    : QDialog(parent), ui_(ui), file_(std::move(rulesFile)) {
    setObjectName(QStringLiteral("PronunciationDialog"));
    setWindowTitle(QStringLiteral("Pronunciation Rules"));
    setAccessibleName(windowTitle());
    setAccessibleDescription(
        QStringLiteral("Words or regular expressions the voice says differently."));
    resize(640, 360);

    auto* intro = new QLabel(
        QStringLiteral("Each rule makes the voice say something else for a word or a regular "
                       "expression. A language (such as en or de) limits a rule to voices of "
                       "that language; leave it empty for every voice. The rules are kept in:\n") +
            file_,
        this);
    intro->setWordWrap(true);
    intro->setTextInteractionFlags(Qt::TextSelectableByMouse);

    table_ = new QTableWidget(0, 4, this);
    table_->setObjectName(QStringLiteral("RulesTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Kind"), QStringLiteral("Language"),
                                       QStringLiteral("Find"), QStringLiteral("Say instead")});
    table_->horizontalHeader()->setSectionResizeMode(FindColumn, QHeaderView::Stretch);
    table_->horizontalHeader()->setSectionResizeMode(ReplaceColumn, QHeaderView::Stretch);
    table_->setAccessibleName(QStringLiteral("Rules"));
    table_->setAccessibleDescription(
        QStringLiteral("One rule per row: kind, language, text to find, what to say instead."));
    // With this off, Tab moves focus out of the table rather than between cells, so the buttons
    // below stay reachable by keyboard.
    table_->setTabKeyNavigation(false);

    auto* add = new QPushButton(QStringLiteral("&Add Rule"), this);
    add->setObjectName(QStringLiteral("RulesAdd"));
    add->setAccessibleDescription(QStringLiteral("Adds an empty rule at the end."));
    auto* remove = new QPushButton(QStringLiteral("&Remove Rule"), this);
    remove->setObjectName(QStringLiteral("RulesRemove"));
    remove->setAccessibleDescription(QStringLiteral("Removes the selected rule."));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("RulesButtons"));
    connect(add, &QPushButton::clicked, this, [this] {
        // The new empty row's Find cell becomes current and the table takes focus, so typing can
        // start at once.
        addRule({});
        table_->setCurrentCell(table_->rowCount() - 1, FindColumn);
        table_->setFocus();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentRow is -1 when no cell is current, and then nothing is removed.
        if (table_->currentRow() >= 0)
            table_->removeRow(table_->currentRow());
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &PronunciationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PronunciationDialog::reject);

    auto* rowButtons = new QHBoxLayout;
    rowButtons->addWidget(add);
    rowButtons->addWidget(remove);
    rowButtons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(table_);
    layout->addLayout(rowButtons);
    layout->addWidget(buttons);

    QStringList problems;
    try {
        // load adds what it left out to problems. If it throws instead, no rule is added and the
        // note holds only the failure's description.
        const speech::PronunciationRules saved = speech::PronunciationRules::load(file_, &problems);
        for (const speech::PronunciationRule& rule : saved.rules())
            addRule(rule);
    } catch (const Failure& f) {
        problems << f.description();
    }
    if (!problems.isEmpty()) {
        auto* note = new QLabel(QStringLiteral("Left out of the file (not usable): ") +
                                    problems.join(QStringLiteral("; ")),
                                this);
        note->setObjectName(QStringLiteral("RulesProblems"));
        note->setWordWrap(true);
        // Index 1 places the note between the intro and the table.
        layout->insertWidget(1, note);
    }
}

void PronunciationDialog::addRule(const speech::PronunciationRule& rule) {
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* kind = new QComboBox(table_);
    kind->addItems({kWholeWord, kExpression});
    // Index 0 is Whole word and 1 is Regular expression, as added above; any kind other than
    // Pattern shows as Whole word.
    kind->setCurrentIndex(rule.kind == speech::PronunciationRule::Pattern ? 1 : 0);
    kind->setAccessibleName(QStringLiteral("Kind of rule %1").arg(row + 1));
    table_->setCellWidget(row, KindColumn, kind);
    table_->setItem(row, LanguageColumn, new RuleCell(rule.language));
    table_->setItem(row, FindColumn, new RuleCell(rule.find));
    table_->setItem(row, ReplaceColumn, new RuleCell(rule.replacement));
}

std::optional<speech::PronunciationRule> PronunciationDialog::ruleAt(int row) const {
    const auto text = [&](int column) {
        const QTableWidgetItem* item = table_->item(row, column);
        return item ? item->text() : QString();
    };
    speech::PronunciationRule rule;
    const auto* kind = qobject_cast<QComboBox*>(table_->cellWidget(row, KindColumn));
    // A missing combo or index 0 gives Word; only index 1 gives Pattern, mirroring addRule.
    rule.kind = kind && kind->currentIndex() == 1 ? speech::PronunciationRule::Pattern
                                                  : speech::PronunciationRule::Word;
    // The language is trimmed and lower-cased, so " EN " becomes "en". Find and Say instead are
    // kept exactly as typed.
    rule.language = text(LanguageColumn).trimmed().toLower();
    rule.find = text(FindColumn);
    rule.replacement = text(ReplaceColumn);
    // The kind is not checked, so a row with only its kind changed still counts as empty.
    if (rule.find.isEmpty() && rule.replacement.isEmpty() && rule.language.isEmpty())
        return std::nullopt; // an empty row is no rule
    return rule;
}

QList<speech::PronunciationRule> PronunciationDialog::rows() const {
    QList<speech::PronunciationRule> rules;
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (const auto rule = ruleAt(row))
            rules << *rule;
    }
    return rules;
}

void PronunciationDialog::accept() {
    for (int row = 0; row < table_->rowCount(); ++row) {
        const auto rule = ruleAt(row);
        // An empty row gives no rule and so no problem, and an empty problem means the rule is
        // usable. This is why rule is never empty where it is dereferenced below.
        const QString problem = rule ? speech::RuleProblem(*rule) : QString();
        if (problem.isEmpty())
            continue;
        // The dialog stays open on the rule to mend.
        ui_.inform(QStringLiteral("Rule %1 (\"%2\") cannot be used. %3")
                       .arg(row + 1)
                       .arg(rule->find, problem));
        // Only the first unusable row is reported; later rows are checked again on the next OK.
        table_->setCurrentCell(row, FindColumn);
        return;
    }
    // A save Failure shows the file and its description and keeps the dialog open, leaving the
    // active rules as they were.
    const QList<speech::PronunciationRule> rules = rows();
    const speech::PronunciationRules all(rules);
    try {
        all.save(file_);
    } catch (const Failure& f) {
        ui_.inform(
            QStringLiteral("The rules could not be saved in %1: %2").arg(file_, f.description()));
        return;
    }
    // The rules become active only once the file has been written.
    speech::SetActiveRules(all);
    // This point is reached only when every row passed and the save succeeded; QDialog::accept
    // then closes the dialog with the Accepted result.
    QDialog::accept();
}

} // namespace lumivox
