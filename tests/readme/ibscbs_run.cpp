/*
 * Runs a program with a sandbox's home and work folders and returns its exit status and both
 * output streams as a Ran. shell and script only prepare the program and its arguments; start
 * builds the environment, waits and collects the result.
 */
#include "tests/readme/ibscbs_run.h"

#include <QProcess>
#include <QProcessEnvironment>

namespace readme {

namespace {

// A command that creates a database, renders the screen or runs a sanitized
// build takes seconds; minutes mean it hangs.
constexpr int kTimeoutMs = 300000;

// Each inner quote closes the string, adds an escaped quote and opens it again, so it's becomes
// 'it'\''s' and bash reads one word.
QString quoted(const QString& s) { return "'" + QString(s).replace("'", "'\\''") + "'"; }

}  // namespace

QString sourceDir() { return QStringLiteral(IBSCBS_SOURCE_DIR); }
QString buildDir() { return QStringLiteral(IBSCBS_BUILD_DIR); }
QString scriptPath() { return sourceDir() + "/ibscbs"; }

QStringList Ran::lines() const {
    QStringList l = out.split('\n');
    // A final newline leaves one empty piece after the split, dropped here. Blank lines inside the
    // output stay, as checkResolve needs them.
    if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
    return l;
}

Ran Sandbox::shell(const QString& line) const {
    QString text = line;
    if (text.startsWith("./ibscbs")) text.replace(0, 8, quoted(scriptPath()));
    return start("bash", {"-c", text}, false);
}

Ran Sandbox::script(const QStringList& args, bool build) const { return start(scriptPath(), args, build); }

Ran Sandbox::start(const QString& program, const QStringList& args, bool build) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& key : env.keys())
        if (key.startsWith("TAXPARAMS_") || key.startsWith("XDG_DATA") || key.startsWith("XDG_CONFIG")) env.remove(key);
    // IBSCBS_NO_BUILD goes too, so that an inherited value cannot override build = true.
    for (const char* key : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "IBSCBS_NO_BUILD"}) env.remove(key);
    env.insert("HOME", home_);
    env.insert("IBSCBS_BUILD_DIR", buildDir());
    if (!build) env.insert("IBSCBS_NO_BUILD", "1");

    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work_);
    p.start(program, args);
    Ran r;
    if (!p.waitForFinished(kTimeoutMs)) {
        p.kill();
        p.waitForFinished();
        // Standard error is appended to this below, so the note stays in front of it.
        r.err = "(did not finish in time) ";
    } else if (p.exitStatus() == QProcess::NormalExit) {
        r.status = p.exitCode();
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err += QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace readme
