#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tovra::sandbox {

// A start in the background as Debian's daemons do it when a script starts them: the command returns only once
// the program is ready to serve, or has failed to start, and says which with its exit code.
//
// detach() forks. The parent waits on a pipe for the child's word: "ready" ends it with 0, a failure with 1 and
// the child's message on its standard error (as does a child that ends without a word, or none within a minute).
// The child starts a session of its own (no terminal's signals reach it), takes /dev/null as its standard input,
// works on and reports with ready() or failed(). Until it is ready it writes to the standard output and error it
// was given, so that what it says while starting reaches whoever started it; from then on to the output file, or
// to /dev/null, so that nothing it holds keeps the starter's pipes open (a shell's $(...), a CI job's log). Call
// detach() before any thread starts: only the calling thread goes on in the child.
class DetachedStart {
public:
    // program starts the parent's own messages ("tovra-sandbox: ..."); output, when given, is appended to.
    DetachedStart(std::string program, std::optional<std::filesystem::path> output);
    ~DetachedStart();
    DetachedStart(const DetachedStart&) = delete;
    DetachedStart& operator=(const DetachedStart&) = delete;

    // In the parent, the exit code it must end with; in the child, nothing. Throws std::runtime_error when the
    // program cannot fork or the child cannot be set up.
    std::optional<int> detach();

    // The child's word to the parent, at most once. failed() gives the message the parent prints, and false when
    // nobody is told any more (a word was given before, or this is no child of detach()): the caller must then
    // say it itself.
    void ready();
    bool failed(std::string_view message);

private:
    bool tell(char word, std::string_view message);

    std::string fProgram;
    std::optional<std::filesystem::path> fOutputPath;
    int fPipe = -1;   // the child's end of the pipe to its parent
    int fOutput = -1; // the child's output once ready
};

// A pid file as daemons keep it: the process id and a line feed, written so that a reader sees no file or the
// whole of it, and removed on destruction unless another process has put its own id there meanwhile.
class PidFile {
public:
    // Throws std::runtime_error naming the path and the cause when it cannot be written.
    explicit PidFile(std::filesystem::path path);
    ~PidFile();
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

private:
    std::filesystem::path fPath;
    pid_t fPid;
};

} // namespace tovra::sandbox
