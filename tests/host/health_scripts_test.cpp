// The manual shows the health check's scripts as they are in docs/health/,
// each whole in a PowerShell block of its own: an admin who copies them
// from the manual gets the scripts that the Wine test checks against the
// probe's output.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(HealthScripts, TheManualShowsEachScriptWhole) {
    std::string manual = Read(std::string(QUORVEL_DOCS_DIR) + "/MANUAL.md");
    for (const char *name : {"Detect-Quorvel.ps1", "Remediate-Quorvel.ps1"}) {
        SCOPED_TRACE(name);
        std::string script = Read(std::string(QUORVEL_DOCS_DIR) + "/health/" + name);
        ASSERT_FALSE(script.empty());
        EXPECT_NE(manual.find("```powershell\n" + script + "```\n"), std::string::npos);
    }
}

}  // namespace
