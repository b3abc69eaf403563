/*
 * Sets up the database connection and the grid captions, and prepares the database session after a
 * connect. The constructor gives Database1 its driver and parameters, hooks Database1AfterConnect
 * to it and then loads the captions. The session statements find the connection by its database
 * name, not through Database1 itself. databaseParams passes each parameter line through
 * withoutSecrets before handing it out.
 */
#include "session/datamodule.h"
#include "session/database_name.h"

#include "platform/app/guard.h"
#include "platform/db/drivers/postgres/driver.h"
#include "platform/db/error.h"
#include "platform/db/query.h"
#include "session/settings.h"
#include "platform/widgets/localizer.h"

#include <QFileInfo>
#include <QString>

#include <stdexcept>
#include <unistd.h>

TDataModule_Library* DataModule_Library = nullptr;

void TsiLangDispatcher::SetActiveLanguage(int language) {
    if (language < 1 || language > 3) throw std::out_of_range("language " + std::to_string(language));
    active_ = language;
}

TDataModule_Library::TDataModule_Library(QObject* parent) : QObject(parent), Database1(session::kDatabaseName) {
    setObjectName("DataModule_Library");
    Database1.setDriverName("ORACLE");
    Database1.setParams(designTimeParams());
    Database1.afterConnect = [this](db::Database&) { Database1AfterConnect(); };
    app::guard([this] { DataModuleCreate(); });
}

TDataModule_Library::~TDataModule_Library() {
    // An attached host connection is only let go, never closed.
    Database1.close();
}

std::vector<std::string> TDataModule_Library::designTimeParams() {
    return {"SERVER NAME=" + session::setting("database/server_name"),
            "NET PROTOCOL=TNS",
            "OPEN MODE=READ/WRITE",
            "SCHEMA CACHE SIZE=8",
            "LANGDRIVER=BLLT1PT0",
            "SQLQRYMODE=SERVER",
            "SQLPASSTHRU MODE=SHARED AUTOCOMMIT",
            "SCHEMA CACHE TIME=-1",
            "MAX ROWS=-1",
            "BATCH COUNT=200",
            "ENABLE SCHEMA CACHE=FALSE",
            "SCHEMA CACHE DIR=",
            "ENABLE BCD=FALSE",
            "ENABLE INTEGERS=FALSE",
            "LIST SYNONYMS=NONE",
            "ROWSET SIZE=20",
            "BLOBS TO CACHE=6144",
            "BLOB SIZE=8192",
            "USER NAME=" + session::setting("database/user_name"),
            "PASSWORD=" + session::setting("database/password"),
            "DEFAULT COMPANY=1"};
}

std::string TDataModule_Library::hostExecutableFolder() {
    char buf[4096];
    // readlink writes no terminating NUL, so n sets the string's length. A failed call falls back
    // to the current directory.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    return QFileInfo(QString::fromUtf8(buf, int(n))).absolutePath().toStdString();
}

QStringList TDataModule_Library::databaseParams() const {
    QStringList out;
    for (const std::string& line : Database1.params()) out << QString::fromStdString(withoutSecrets(line));
    return out;
}

// Only the first '=' splits the line, so a connection string keeps its own '=' signs in the value.
// The name is compared trimmed and in upper case: " Password = x" comes back as " Password =",
// while "SQLPASSTHRU MODE=SHARED AUTOCOMMIT" does not contain PASSWORD and passes whole.
std::string TDataModule_Library::withoutSecrets(const std::string& line) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return line;
    const QString name = QString::fromStdString(line.substr(0, eq)).trimmed().toUpper();
    if (name.contains(QLatin1String("PASSWORD"))) return line.substr(0, eq + 1);
    if (name == QLatin1String("CONNINFO")) {
        try {
            return line.substr(0, eq + 1) + db::postgres::withoutPassword(line.substr(eq + 1));
        } catch (const db::Error&) {
            return line.substr(0, eq + 1);  // unreadable: nothing of it is shown
        }
    }
    return line;
}

void TDataModule_Library::DataModuleCreate() {
    const QString path = QString::fromStdString(hostExecutableFolder()) + "/traducaodevexpress.ini";
    auto& localizer = widgets::Localizer::instance();
    if (!localizer.loadFile(path)) return;  // no file: built-in captions
    localizer.selectLanguage(1);
    localizer.setActive(true);
}

// One query object runs the three steps in turn: role, language parameters, company. An exception
// from one step leaves the later ones unrun.
void TDataModule_Library::Database1AfterConnect() {
    db::Query q;
    q.setDatabaseName(session::kDatabaseName);
    // The role's password is an installation setting; it travels as a bound value only.
    q.setSqlText("BEGIN KORVA.PKG_KORVA.SET_ROLE(:papel, :senha); END;");
    q.paramByName("papel").setAsString("KORVA_USER");
    q.paramByName("senha").setAsString(session::setting("database/role_password"));
    q.execSQL();

    q.setSqlText("BEGIN KORVA.SET_NLS_PARAMETERS; END;");
    q.execSQL();

    double empresa = 1;
    try {
        const std::string p = Database1.param("DEFAULT COMPANY");
        size_t used = 0;
        // stod stops at the first character it cannot use, so the whole text must have been
        // consumed: "7" gives company 7, but "12abc" has used = 2 of 5 characters and keeps
        // company 1. An empty text throws and also keeps 1.
        const double v = std::stod(p, &used);
        if (used == p.size()) empresa = v;
    } catch (const std::exception&) {
        // missing or not a number: company 1
    }
    q.setSqlText("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;");
    q.paramByName("empresa").setAsFloat(empresa);
    q.execSQL();
}

// Changes the database session only. The DEFAULT COMPANY parameter stays as it was, so a later run
// of Database1AfterConnect sets the company from that parameter again.
void TDataModule_Library::SetEmpresa(double codigo_empresa) {
    db::Query q;
    q.setDatabaseName(session::kDatabaseName);
    q.setSqlText("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;");
    q.paramByName("empresa").setAsFloat(codigo_empresa);
    q.execSQL();
}
