#include "os/exe/instance.h"

#include "os/os_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace {

// "yes" finds the window only under the name the first copy checked with, as the window
// service finds it by its title.
bool AnswerFront(const char* name) {
    const char* answer = getenv("QV_INSTANCE_FRONT");
    if (answer && std::string(answer) == "exit") {
        // Gone right after saying no: the asking copy must then take over.
        _exit(0);
    }
    const char* checked = getenv("QV_INSTANCE_NAME");
    return answer && std::string(answer) == "yes" && name && checked &&
           std::string(name) == checked;
}

} // namespace

// The first instance: takes the lock, writes the result to descriptor 3, then runs until its
// standard input closes.
TEST(InstanceChild, Run) {
    const char* folder = getenv("QV_INSTANCE_DIR");
    if (!folder)
        GTEST_SKIP() << "runs only as an instance test's child";
    OsInstanceSetFolderForTest(folder);
    // "none": nothing installed, so the null service answers for the window.
    static constexpr OsInstanceProcs s_answerFront = {.front = AnswerFront};
    const char* front = getenv("QV_INSTANCE_FRONT");
    if (!front || std::string(front) != "none")
        OsInstanceInstall(&s_answerFront);
    bool timedOut = true;
    const uint32_t result = OsSingleInstance(getenv("QV_INSTANCE_NAME"), &timedOut);
    const char line[] = {char('0' + result), '\n'};
    if (write(3, line, 2) != 2)
        _exit(2);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    _exit(0);
}

namespace {

struct FirstInstance {
    pid_t pid = -1;
    int input = -1; // closing it ends the child
    char result = 0;
};

FirstInstance StartFirst(const OsTempFolder& folder, const char* name, const char* front) {
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    FirstInstance first;
    first.pid =
        OsSpawnSelf("InstanceChild.Run",
                    {"QV_INSTANCE_DIR=" + folder.Path(), std::string("QV_INSTANCE_NAME=") + name,
                     std::string("QV_INSTANCE_FRONT=") + front, "ASAN_OPTIONS=detect_leaks=0"},
                    in[0], out[1]);
    close(in[0]);
    close(out[1]);
    first.input = in[1];
    char line[2] = {};
    EXPECT_EQ(read(out[0], line, 2), 2);
    close(out[0]);
    first.result = line[0];
    return first;
}

int StopFirst(FirstInstance& first) {
    if (first.input >= 0)
        close(first.input);
    int status = -1;
    waitpid(first.pid, &status, 0);
    return status;
}

} // namespace

TEST(InstanceTest, SecondCopyIsRefusedWhenTheFirstComesToTheFront) {
    OsTempFolder folder;
    chmod(folder.Path().c_str(), 0700);
    FirstInstance first = StartFirst(folder, "Quillvane", "yes");
    ASSERT_EQ(first.result, '0');
    OsInstanceSetFolderForTest(folder.Path().c_str());
    OsInstanceSetWaitForTest(250, 60000);
    bool timedOut = true;
    EXPECT_EQ(OsSingleInstance("Quillvane", &timedOut), 1u);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(StopFirst(first), 0);
    EXPECT_TRUE(OsFileExists(folder.File("HC-Mutex-Window-Quillvane.lock")));
}

TEST(InstanceTest, SecondCopyTimesOutWhenTheFirstShowsNoWindow) {
    // "no": the window service finds no window; "none": no service is installed at all.
    for (const char* front : {"no", "none"}) {
        OsTempFolder folder;
        FirstInstance first = StartFirst(folder, "Quillvane", front);
        ASSERT_EQ(first.result, '0') << front;
        OsInstanceSetFolderForTest(folder.Path().c_str());
        OsInstanceSetWaitForTest(5, 40); // a few short waits in place of a minute
        bool timedOut = false;
        EXPECT_EQ(OsSingleInstance("Quillvane", &timedOut), 1u) << front;
        EXPECT_TRUE(timedOut) << front;
        EXPECT_EQ(StopFirst(first), 0) << front;
    }
}

TEST(InstanceTest, SecondCopyTakesOverWhenTheFirstEndsDuringTheWait) {
    OsTempFolder folder;
    FirstInstance first = StartFirst(folder, "Quill/../vane", "exit");
    ASSERT_EQ(first.result, '0');
    OsInstanceSetFolderForTest(folder.Path().c_str());
    OsInstanceSetWaitForTest(250, 60000);
    bool timedOut = true;
    EXPECT_EQ(OsSingleInstance("Quill/../vane", &timedOut), 0u);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(StopFirst(first), 0);
    // The name cannot leave the folder.
    EXPECT_TRUE(OsFileExists(folder.File("HC-Mutex-Window-Quill%2F..%2Fvane.lock")));
}

TEST(InstanceTest, FolderOpenToOthersIsRefused) {
    OsTempFolder folder;
    chmod(folder.Path().c_str(), 0755);
    OsInstanceSetFolderForTest(folder.Path().c_str());
    bool timedOut = false;
    EXPECT_EQ(OsSingleInstance("Quillvane", &timedOut), 1u);
    EXPECT_TRUE(timedOut);
    chmod(folder.Path().c_str(), 0700);
}

TEST(InstanceTest, FirstCopySurvivesAnAskerThatHangsUpBeforeTheAnswer) {
    OsTempFolder folder;
    FirstInstance first = StartFirst(folder, "Quillvane", "yes");
    ASSERT_EQ(first.result, '0');
    // Ask and hang up at once: answering a closed socket must not kill the first copy.
    const std::string socketPath = folder.File("HC-Mutex-Window-Quillvane.sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(send(fd, "FF", 2, MSG_NOSIGNAL), 2);
    close(fd);
    // A proper asker afterwards is still answered.
    OsInstanceSetFolderForTest(folder.Path().c_str());
    OsInstanceSetWaitForTest(250, 60000);
    bool timedOut = true;
    EXPECT_EQ(OsSingleInstance("Quillvane", &timedOut), 1u);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(StopFirst(first), 0);
}

namespace {

struct WaitNotes {
    int calls = 0;
    uint32_t totalMs = 0;
};
void NoteWait(void* param, uint32_t totalMs) {
    auto* notes = static_cast<WaitNotes*>(param);
    ++notes->calls;
    notes->totalMs = totalMs;
    // A quit request that comes during the wait ends it long before the minute is up.
    OsSingleInstanceCancel();
}

} // namespace

TEST(InstanceTest, SecondCopySaysItWaitsAndAQuitRequestEndsTheWait) {
    OsTempFolder folder;
    FirstInstance first = StartFirst(folder, "Quillvane", "no");
    ASSERT_EQ(first.result, '0');
    OsInstanceSetFolderForTest(folder.Path().c_str());
    OsInstanceSetWaitForTest(250, 600000); // ten minutes: only the cancel can end it in time
    WaitNotes notes;
    OsInstanceCheck check{};
    check.waiting = NoteWait;
    check.param = &notes;
    EXPECT_EQ(OsSingleInstanceCheck("Quillvane", &check), INSTANCE_CANCELLED);
    EXPECT_EQ(notes.calls, 1);
    EXPECT_EQ(notes.totalMs, 600000u);
    // A cancel stays: a later check does not wait either.
    check.waiting = nullptr;
    EXPECT_EQ(OsSingleInstanceCheck("Quillvane", &check), INSTANCE_CANCELLED);
    OsInstanceResetCancelForTest();
    EXPECT_EQ(StopFirst(first), 0);
}

TEST(InstanceTest, UnusableLockFolderIsToldApartFromAnotherCopy) {
    OsTempFolder folder;
    const std::string file = folder.File("plain");
    ASSERT_TRUE(OsWriteTextFile(file, "x"));
    struct Case {
        const char* runtime; // XDG_RUNTIME_DIR, or null to use `testFolder`
        std::string testFolder;
        const char* problem;
    } cases[] = {
        {nullptr, file, "is not a folder"},
        {"/nonexistent-qv-runtime", "", "cannot make the lock folder"},
        {nullptr, folder.Path(), "not private"}, // mode 0755, set below
    };
    chmod(folder.Path().c_str(), 0755);
    const char* saved = getenv("XDG_RUNTIME_DIR");
    const std::string savedText = saved ? saved : "";
    for (const Case& c : cases) {
        if (c.runtime)
            setenv("XDG_RUNTIME_DIR", c.runtime, 1);
        OsInstanceSetFolderForTest(c.testFolder.c_str());
        OsInstanceCheck check{};
        EXPECT_EQ(OsSingleInstanceCheck("Quillvane", &check), INSTANCE_NO_LOCK) << c.problem;
        EXPECT_NE(std::string(check.problem).find(c.problem), std::string::npos) << check.problem;
        if (saved)
            setenv("XDG_RUNTIME_DIR", savedText.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    chmod(folder.Path().c_str(), 0700);
}
