/*
 * Captions are looked up in one hash per language, filled from ini-like text. loadFile() reads and
 * decodes the bytes and hands them to loadText(), which clears everything first. After each load a
 * language must therefore be selected and the localizer activated again before translate() changes
 * anything.
 */
#include "platform/widgets/localizer.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <stdexcept>

namespace widgets {

Localizer& Localizer::instance() {
    static Localizer localizer;
    return localizer;
}

bool Localizer::loadFile(const QString& path) {
    if (!QFileInfo::exists(path)) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read the translation file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    // Reading finishes before loadText() clears the old captions, so a read error leaves them in
    // place.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read the translation file " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // Files saved by older Windows editors are in a single-byte code page.
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    loadText(text);
    return true;
}

void Localizer::loadText(const QString& text) {
    clear();
    Language* current = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.trimmed();
        // trimmed() does not remove a byte order mark, and with one in front a first section line
        // would not be recognised by its '['.
        if (line.startsWith(QChar(0xFEFF))) line.remove(0, 1);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            languages_.push_back({line.mid(1, line.size() - 2).trimmed(), {}});
            // Taken anew after each push_back, because a growing vector may move its elements.
            current = &languages_.back();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines before the first section, lines without '=' and lines with nothing before
        // it.
        if (!current || eq <= 0) continue;
        // "a = b = c" stores "b = c" under "a". A caption repeated in a section keeps its last
        // translation.
        current->texts.insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
}

void Localizer::clear() {
    languages_.clear();
    selected_ = -1;
    active_ = false;
}

QStringList Localizer::languages() const {
    QStringList names;
    for (const auto& l : languages_) names << l.name;
    return names;
}

void Localizer::selectLanguage(int index) {
    if (index < 0 || index >= int(languages_.size()))
        throw std::out_of_range("The translation file has no language at position " + std::to_string(index));
    selected_ = index;
}

QString Localizer::translate(const QString& caption) const {
    if (!active_ || selected_ < 0) return caption;
    const auto& texts = languages_[size_t(selected_)].texts;
    auto it = texts.constFind(caption);
    // An entry left empty ("caption=") counts as untranslated.
    return it == texts.constEnd() || it->isEmpty() ? caption : *it;
}

}  // namespace widgets
