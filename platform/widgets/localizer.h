// The localizer of the grid's own captions ("Por favor, aguarde...", ...).
//
// It reads an optional translation file in ini form: one section per
// language, in file order ("[Spanish]"), and in each section lines
// "built-in caption=translation". Blank lines and lines starting with ';' or
// '#' are skipped; a caption is split from its translation at the first '='.
// The file is read as UTF-8, or as Latin-1 when it is not valid UTF-8.
//
// Until a file is loaded, a language chosen and the localizer activated,
// translate() gives every caption back unchanged. GUI thread only.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace widgets {

class Localizer {
public:
    // The module's one localizer, used by the grid.
    static Localizer& instance();

    // Loads the file at path, replacing what was loaded before (and leaving
    // the localizer inactive). Returns false, changing nothing, when no file
    // exists there; throws std::runtime_error when it exists but cannot be read.
    bool loadFile(const QString& path);
    // Loads translations from text in the same form.
    void loadText(const QString& text);
    void clear();

    QStringList languages() const;
    // Chooses the language by its position in the file (from 0); throws
    // std::out_of_range for a position the file does not have.
    void selectLanguage(int index);
    int selectedLanguage() const { return selected_; }

    void setActive(bool active) { active_ = active; }
    bool isActive() const { return active_; }

    // The caption in the chosen language, or the caption itself.
    QString translate(const QString& caption) const;

private:
    struct Language {
        QString name;
        QHash<QString, QString> texts;
    };
    std::vector<Language> languages_;
    int selected_ = -1;
    bool active_ = false;
};

}  // namespace widgets
