// The exit order of a whole process, read from the output of exit_order_program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

std::vector<std::string> run_program(const std::string& mode, int& status) {
    const std::string command = std::string(OZM_EXIT_ORDER_PROGRAM) + " " + mode;
    std::FILE* out = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (out == nullptr) {
        ADD_FAILURE() << "cannot start " << command;
        return lines;
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    status = pclose(out);
    return lines;
}

TEST(ExitOrder, ReturningFromMainRunsTheConnectorLevelFirstThenThePriorities) {
    int status = -1;
    const auto lines = run_program("return", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "tool_main ends",
                         "main-module list",  // newest main-module action first
                         "module 201008",     // through the connector, before main returns
                         "main returns",
                         "object 100001",     // the C run time's exit processing
                         "object 10 second",  // equal priorities: newest first
                         "object 10 first",
                         "exit handler",           // registered before the lifetime hooks
                         "registry destructions",  // the singleton's teardown comes last
                     }));
}

TEST(ExitOrder, ExitBeforeMainReturnsRunsEveryActionInTheExitProcessing) {
    int status = -1;
    const auto lines = run_program("exit", status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "tool_main ends",
                         "module 201008",
                         "object 100001",
                         "object 10 second",
                         "object 10 first",
                         "exit handler",
                         "registry destructions",
                     }));
}

}  // namespace
