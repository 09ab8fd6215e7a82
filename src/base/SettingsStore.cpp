/*
 * Keeps every setting under one INI section of a QSettings store and reads values back as text. A
 * hand-written leading-number parser turns that text into whole numbers and booleans. write syncs
 * at once and reports only the first access error through the optional callback, then merely
 * remembers it.
 */
#include "SettingsStore.h"

#include "Failure.h"

#include <cmath>
#include <QSettings>

namespace lumivox {

namespace {
const QString kSection = QStringLiteral("Lumivox");

QString keyPath(const QString& key) {
    return kSection + u'/' + key;
}

// Parses a number at the start of text (after spaces); returns false when there is none.
bool leadingNumber(const QString& text, double& value, qsizetype& end) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    // Only ASCII digits count, so other Unicode digits end the number.
    while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
        ++i, ++digits;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i].isDigit() && text[i].unicode() < 128)
            ++i, ++digits;
    }
    // A sign or a dot alone has no digits and is not a number.
    if (digits == 0)
        return false;
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        // An exponent marker with no digits after it is left out, so "2e" parses as 2 and end
        // stops before the e.
        if (j < text.size() && text[j].isDigit()) {
            while (j < text.size() && text[j].isDigit())
                ++j;
            i = j;
        }
    }
    bool ok = false;
    value = text.mid(start, i - start).toDouble(&ok);
    end = i;
    return ok;
}
} // namespace

int WholeNumberOf(const QString& text) {
    double value = 0;
    qsizetype end = 0;
    if (!leadingNumber(text, value, end))
        return 0;
    // Traced: " 2.5abc" parses 2.5 and gives 2; "-3.5" gives -4.
    const double whole = std::nearbyint(value); // the default rounding sends halves to even
    // Values beyond the int range clamp to its limits instead of overflowing the cast.
    if (whole > 2147483647.0)
        return 2147483647;
    if (whole < -2147483648.0)
        return -2147483647 - 1;
    return int(whole);
}

bool BooleanOf(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    double value = 0;
    qsizetype end = 0;
    // The number must fill the whole trimmed text: "1 apple" raises, "0" is false and "-2" is
    // true.
    if (leadingNumber(trimmed, value, end) && end == trimmed.size())
        return value != 0;
    throw failures::typeMismatch();
}

// An empty path opens the per-user INI store in the user scope; otherwise the given file is used.
SettingsStore::SettingsStore(const QString& iniPath)
    : settings_(iniPath.isEmpty()
                    ? std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                  QStringLiteral("Veltrano"))
                    : std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::read(const QString& key, const QString& defaultText) const {
    const QVariant value = settings_->value(keyPath(key));
    if (!value.isValid())
        return defaultText;
    // A hand-edited INI value with commas reads as a list; it is still one text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',');
    return value.toString();
}

void SettingsStore::write(const QString& key, const QString& text) {
    settings_->setValue(keyPath(key), text);
    // Syncing on each write makes the status reflect this write, so an unwritable file is noticed
    // at once.
    settings_->sync();
    // writeFailed_ is never cleared, so the report comes once even when later writes fail too.
    if (settings_->status() == QSettings::AccessError && !writeFailed_) {
        writeFailed_ = true;
        if (reportWriteFailure_)
            reportWriteFailure_(
                QStringLiteral("Your settings cannot be saved: the file %1 cannot be written. "
                               "Changes made now last only until the program ends.")
                    .arg(settings_->fileName()));
    }
}

QString SettingsStore::fileName() const {
    return settings_->fileName();
}

} // namespace lumivox
