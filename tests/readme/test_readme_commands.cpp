// README.md's commands as a new user runs them: every ./ibscbs line of its
// command blocks, as written, through ./ibscbs, in a new home folder without
// a display; each maintainer command of its table with --help and a wrong
// option; the options it says each boleto bank needs. The commands come from
// the README itself, so a command changed there changes what runs here, and
// a documented command or option that no example runs fails.
#include "tests/readme/command_checks.h"
#include "tests/readme/ibscbs_run.h"
#include "tests/readme/readme_commands.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace readme {
namespace {

// Documented commands no example runs, and why.
const std::map<std::string, std::string> kNotRun = {
    {"test", "it is the command that runs this test (with --sanitize: in a second build folder)"},
};

const Readme& theReadme() {
    static const Readme r = read((sourceDir() + "/README.md").toStdString());
    return r;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// A new home folder and a work folder for one test's commands.
struct Fresh {
    QTemporaryDir dir;
    Sandbox box{dir.path() + "/home", dir.path() + "/work"};
    Fresh() {
        QDir().mkpath(box.home());
        QDir().mkpath(box.work());
        // The examples run from the top of the tree: the files they read are
        // found there by the same paths (what they write stays in the work folder).
        QFile::link(sourceDir() + "/suitedb", box.work() + "/suitedb");
    }
};

std::set<std::string> optionNames(const std::vector<Synopsis>& synopses) {
    std::set<std::string> names;
    for (const Synopsis& s : synopses)
        for (const Option& o : s.options) names.insert(o.name);
    return names;
}

std::set<std::string> toolFolders() {
    std::set<std::string> names;
    const QDir tools(sourceDir() + "/tool");
    for (const QString& d : tools.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFile::exists(tools.filePath(d + "/CMakeLists.txt"))) names.insert(d.toStdString());
    return names;
}

// Whether an example is one of a bank row's: "--bank 399" must be its bank,
// a flag like "--unregistered" must be given.
bool picks(const Example& e, const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        const bool withValue = i + 1 < words.size() && words[i + 1].rfind("--", 0) != 0;
        if (withValue ? e.valueOf(words[i]) != words[i + 1] : !e.has(words[i])) return false;
        if (withValue) ++i;
    }
    return true;
}

TEST(ReadmeCommands, EveryDocumentedCommandAndOptionHasAnExample) {
    const Readme& r = theReadme();
    ASSERT_FALSE(r.examples.empty()) << "no ./ibscbs lines in the README's sh blocks";
    ASSERT_FALSE(r.tools.empty()) << "no maintainer commands' table in the README";

    std::set<std::string> folders = toolFolders(), documented;
    for (const auto& [name, synopses] : r.tools) documented.insert(name);
    EXPECT_EQ(documented, folders) << "the README's table and tool/ name different maintainer commands";

    std::map<std::string, std::set<std::string>> exampleOptions;  // per tool
    std::set<std::string> commands;
    for (const Example& e : r.examples) {
        commands.insert(e.command());
        if (e.command() != "tool") continue;
        ASSERT_TRUE(r.tools.count(e.tool())) << "an example of an undocumented command: " << e.line;
        const std::set<std::string> known = optionNames(r.tools.at(e.tool()));
        for (const std::string& w : e.words)
            if (w.rfind("--", 0) == 0) {
                EXPECT_TRUE(known.count(w)) << w << " is not in the table's synopsis: " << e.line;
                exampleOptions[e.tool()].insert(w);
            }
    }
    for (const auto& [name, synopses] : r.tools)
        for (const std::string& option : optionNames(synopses))
            EXPECT_TRUE(exampleOptions[name].count(option)) << "no example runs tool " << name << " " << option;

    for (const std::string& text : r.inlineCommands) {
        const std::vector<std::string> w = shellWords(text);
        const std::string command = w.size() > 1 ? w[1] : "";
        if (kNotRun.count(command)) continue;
        EXPECT_TRUE(commands.count(command)) << "no example runs `" << text << "`";
        if (command != "tool" || w.size() < 3 || w[2] == "NAME") continue;
        ASSERT_TRUE(r.tools.count(w[2])) << "`" << text << "` names a command the table leaves out";
        const std::set<std::string> known = optionNames(r.tools.at(w[2]));
        for (const std::string& word : w)
            if (word.rfind("--", 0) == 0) {
                EXPECT_TRUE(known.count(word)) << word << " of `" << text << "`";
            }
    }

    ASSERT_FALSE(r.banks.empty()) << "no boleto bank table in the README";
    for (const BankRow& bank : r.banks) {
        int examples = 0;
        for (const Example& e : r.examples)
            if (e.tool() == "boleto" && picks(e, bank.picks)) {
                ++examples;
                for (const std::string& need : bank.needs) EXPECT_TRUE(e.has(need)) << need << " missing: " << e.line;
            }
        EXPECT_GT(examples, 0) << "no boleto example for " << ::testing::PrintToString(bank.picks);
    }
}

// The lines in order, in one home folder: `./ibscbs run` makes the database
// the resolve examples read.
TEST(ReadmeCommands, ExamplesRunAsWritten) {
    Fresh f;
    int run = 0;
    for (const Example& e : theReadme().examples) {
        if (kNotRun.count(e.command())) continue;
        SCOPED_TRACE(e.line);
        if (e.has("--screenshot")) QFile::remove(f.box.work() + "/" + q(e.valueOf("--screenshot")));
        if (e.has("--pdf")) QFile::remove(f.box.work() + "/" + q(e.valueOf("--pdf")));
        const Ran ran = f.box.shell(q(e.line));
        checkExample(e, ran, f.box);
        ++run;
    }
    EXPECT_GT(run, 0);
}

// A boleto without an option its bank needs is refused, and no PDF is written.
TEST(ReadmeCommands, EachBankRefusesABoletoWithoutWhatItNeeds) {
    Fresh f;
    const Readme& r = theReadme();
    for (const BankRow& bank : r.banks)
        for (const std::string& need : bank.needs)
            for (const Example& e : r.examples) {
                if (e.tool() != "boleto" || !picks(e, bank.picks)) continue;
                QStringList args;
                for (size_t i = 1; i < e.words.size(); ++i) {
                    if (e.words[i] == need) {
                        ++i;  // and its value
                        continue;
                    }
                    args << q(e.words[i]);
                }
                SCOPED_TRACE("without " + need + ": " + e.line);
                const Ran ran = f.box.script(args);
                EXPECT_NE(ran.status, 0);
                EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
                EXPECT_FALSE(ran.err.isEmpty());
                EXPECT_FALSE(QFile::exists(f.box.work() + "/" + q(e.valueOf("--pdf"))));
            }
}

// --help: the usage on standard output, status 0, naming every option the
// README gives. A wrong option, an option without its value or (when the
// command has required options) no arguments: the usage on standard error,
// status 2, nothing on standard output.
TEST(ReadmeCommands, ToolsPrintTheirUsage) {
    Fresh f;
    for (const auto& [name, synopses] : theReadme().tools) {
        SCOPED_TRACE("tool " + name);
        const QString usage = "uso: ibscbs tool " + q(name);
        const Ran help = f.box.script({"tool", q(name), "--help"});
        EXPECT_EQ(help.status, 0) << help.err.toStdString();
        EXPECT_TRUE(help.out.contains(usage)) << help.out.toStdString();
        for (const std::string& option : optionNames(synopses))
            EXPECT_TRUE(help.out.contains(q(option))) << option << " is not in --help";

        std::vector<QStringList> wrong = {{"--no-such-option"}};
        const bool required = std::all_of(synopses.begin(), synopses.end(), [](const Synopsis& s) {
            return std::any_of(s.options.begin(), s.options.end(), [](const Option& o) { return o.required; });
        });
        if (required) wrong.push_back({});
        for (const Synopsis& s : synopses)
            for (const Option& o : s.options)
                if (o.takesValue) wrong.push_back({q(o.name)});
        for (const QStringList& args : wrong) {
            const Ran ran = f.box.script(QStringList{"tool", q(name)} + args);
            EXPECT_EQ(ran.status, 2) << args.join(' ').toStdString() << ": " << ran.err.toStdString();
            EXPECT_TRUE(ran.out.isEmpty()) << args.join(' ').toStdString() << ": " << ran.out.toStdString();
            EXPECT_TRUE(ran.err.contains(usage)) << args.join(' ').toStdString() << ": " << ran.err.toStdString();
        }
    }
}

// `./ibscbs tool` without a known NAME lists the commands (status 2); with
// one it builds that command's target only. The build is tried only when the
// build folder is up to date for it (always so under ./ibscbs test), so that
// it never builds while other tests run.
TEST(ReadmeCommands, TheToolCommandBuildsOneTargetAndListsTheCommands) {
    Fresh f;
    for (const QStringList& args : {QStringList{"tool"}, QStringList{"tool", "no-such-command"}}) {
        const Ran ran = f.box.script(args);
        EXPECT_EQ(ran.status, 2) << args.join(' ').toStdString();
        for (const auto& [name, synopses] : theReadme().tools)
            EXPECT_TRUE(ran.err.contains("  " + q(name) + "\n")) << name << " not listed: " << ran.err.toStdString();
    }

    const Ran dry = f.box.start("cmake", {"--build", buildDir(), "--target", "ibscbs-tool-soap-registry", "--", "-n"});
    if (dry.status != 0 || !dry.out.contains("no work to do"))
        GTEST_SKIP() << "the build folder is not up to date, so the build step is not tried:\n" << dry.out.toStdString();
    const Ran ran = f.box.script({"tool", "soap-registry", "--counts"}, /*build=*/true);
    EXPECT_EQ(ran.status, 0) << ran.err.toStdString();
    EXPECT_TRUE(ran.out.contains("\tclasses ")) << ran.out.toStdString();
    EXPECT_FALSE(ran.out.contains("ninja")) << "the build's output is mixed with the command's";
}

}  // namespace
}  // namespace readme
