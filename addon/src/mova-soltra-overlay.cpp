// mova-soltra-overlay: the Node.js module movaSoltraOverlay. Its one class,
// SoltraWin, starts a process from a command line that JavaScript gives (the
// runtime host and its port) and terminates it on stopOverlay(). The addon
// keeps no state beyond its objects; everything runs on the JavaScript host's
// main thread, except that a collected object's process, when it is still
// running, is waited for by a detached thread that only reaps it.
#include <nan.h>

#include <cstdio>
#include <cstring>

#include "platform/process.h"

namespace {

// The command line's buffer: 259 bytes of UTF-8 and the terminating NUL.
constexpr size_t kCommandLineBuffer = 260;

// A killed process ends at once; waiting this long at most keeps a process
// stuck in the kernel from holding up JavaScript.
constexpr int kTerminateWaitMs = 1000;

void PrintLine(const char* format, const char* text) {
    std::printf(format, text);
    std::fflush(stdout);  // Node writes to the same descriptor unbuffered
}

class SoltraWin : public Nan::ObjectWrap {
  public:
    static void Init(v8::Local<v8::Object> exports);

  private:
    SoltraWin(const char* commandLine, bool showConsole);
    ~SoltraWin() override;

    static NAN_METHOD(New);
    static NAN_METHOD(stopOverlay);

    platform::ChildProcess processInfo;  // not Started() after a failed start
};

void SoltraWin::Init(v8::Local<v8::Object> exports) {
    v8::Local<v8::FunctionTemplate> tpl = Nan::New<v8::FunctionTemplate>(New);
    tpl->SetClassName(Nan::New("SoltraWin").ToLocalChecked());
    tpl->InstanceTemplate()->SetInternalFieldCount(1);
    Nan::SetPrototypeMethod(tpl, "stopOverlay", stopOverlay);
    Nan::Set(exports, Nan::New("SoltraWin").ToLocalChecked(),
             Nan::GetFunction(tpl).ToLocalChecked());
}

NAN_METHOD(SoltraWin::New) {
    Nan::HandleScope scope;
    if (!info.IsConstructCall()) return Nan::ThrowError("Must be called with 'new'!");
    if (info.Length() != 2 || !info[0]->IsString()) return Nan::ThrowError("Expected string");
    if (!info[1]->IsBoolean()) return Nan::ThrowError("Expected boolean");

    Nan::Utf8String text(info[0]);
    size_t length = static_cast<size_t>(text.length());
    // Cutting the line, or ending it at a NUL, would run another command.
    if (length >= kCommandLineBuffer) {
        return Nan::ThrowError("Command line longer than 259 bytes of UTF-8");
    }
    if (std::memchr(*text, '\0', length) != nullptr) {
        return Nan::ThrowError("Command line contains a NUL character");
    }
    char commandLine[kCommandLineBuffer] = {};
    std::memcpy(commandLine, *text, length);
    PrintLine("Path converted to string: %s\n", commandLine);

    bool showConsole = Nan::To<bool>(info[1]).FromJust();
    SoltraWin* self = new SoltraWin(commandLine, showConsole);
    self->Wrap(info.This());
    info.GetReturnValue().Set(info.This());
}

SoltraWin::SoltraWin(const char* commandLine, bool showConsole)
    // Without a console the child's stdio goes nowhere; with one it is ours.
    // A start that fails is not reported.
    : processInfo(platform::SpawnCommandLine(commandLine, showConsole
                                                              ? platform::ChildStdio::kInherit
                                                              : platform::ChildStdio::kNull)) {}

SoltraWin::~SoltraWin() {
    // The process runs on; only the handle closes. It is reaped whenever it
    // ends, so that it does not stay a zombie of the JavaScript host.
    processInfo.ReleaseAndReapLater();
}

NAN_METHOD(SoltraWin::stopOverlay) {
    Nan::HandleScope scope;
    SoltraWin* self = Nan::ObjectWrap::Unwrap<SoltraWin>(info.Holder());
    // Reaped here, so the pid is gone when this returns and a second call
    // cannot reach anything.
    if (self->processInfo.Terminate()) {
        self->processInfo.WaitFor(kTerminateWaitMs);
    } else {
        self->processInfo.TryReap();
    }
    PrintLine("%s", "Runtime closed\n");
}

NAN_MODULE_INIT(InitModule) {
    SoltraWin::Init(target);
}

}  // namespace

NODE_MODULE(movaSoltraOverlay, InitModule)
