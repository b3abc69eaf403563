// The session data module: the module's one database connection component
// (Database1, named "Data_Base"), the language dispatcher and the grid's
// localizer. Created at load; Database1 stays detached until the host hands
// over its connection.
#pragma once

#include "platform/db/database.h"

#include <QObject>
#include <QStringList>

#include <string>

// The module-wide active user-interface language: 1 Portuguese, 2 Spanish, 3 English.
class TsiLangDispatcher {
public:
    int ActiveLanguage() const { return active_; }
    void SetActiveLanguage(int language);  // values outside 1..3 are refused (std::out_of_range)

private:
    int active_ = 1;
};

// A host finds the data module among the application's children by its object
// name "DataModule_Library" and reads its state through these properties.
class TDataModule_Library : public QObject {
    Q_OBJECT
    Q_PROPERTY(int activeLanguage READ activeLanguage)
    Q_PROPERTY(QStringList databaseParams READ databaseParams)
    Q_PROPERTY(bool databaseAttached READ databaseAttached)
public:
    // Runs DataModuleCreate; a failure there is reported, not thrown, and
    // creation goes on (the localizer then stays inactive).
    explicit TDataModule_Library(QObject* parent = nullptr);
    ~TDataModule_Library() override;

    TsiLangDispatcher siLangDispatcher_Main;
    db::Database Database1;

    // Loads "traducaodevexpress.ini" from beside the host executable, if there.
    void DataModuleCreate();
    // Session set-up of an own connection: role, national-language parameters, company.
    void Database1AfterConnect();
    // Makes codigo_empresa the current company of the database session.
    void SetEmpresa(double codigo_empresa);

    int activeLanguage() const { return siLangDispatcher_Main.ActiveLanguage(); }
    // The parameter list as a host may read it: passwords (a PASSWORD line, one
    // inside a CONNINFO connection string) are left out.
    QStringList databaseParams() const;
    static std::string withoutSecrets(const std::string& line);
    bool databaseAttached() const { return Database1.attached(); }

    // The folder of the host process's executable file.
    static std::string hostExecutableFolder();
    // The parameter list the component starts with (deployment values from settings).
    static std::vector<std::string> designTimeParams();
};

// The module-wide instance (null before load and after LibExit).
extern TDataModule_Library* DataModule_Library;
