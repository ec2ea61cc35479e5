// What the folder converter asks of the operating system beside what
// platform.h gives: child processes started, waited for and ended, the
// requests to stop (signals, or the console's Ctrl-C), a lock that no two
// runs hold at once, and where this program is. One implementation per
// family of systems (process_posix.cpp, process_windows.cpp), chosen by
// the build; nothing else in the tree starts or waits for a process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A child process: its id, and on Windows its handle.
struct Process {
  std::intptr_t id = -1;
  std::intptr_t handle = 0;
};

// How a child ended: its exit status, or on POSIX systems the signal that
// ended it (the status is then -1). On Windows the exit code as the system
// gives it, cast to int.
struct ProcessEnd {
  int status = -1;
  int signal = 0;
};

struct StartRequest {
  std::string program;                 // a path, not looked up on PATH
  std::vector<std::string> arguments;  // after the program's own name
  // Standard error into this file, created afresh; inherited when empty.
  // Standard input and output are the null device.
  std::string error_file;
  // The child leads a process group of its own (on Windows, a job), so
  // that end_process ends whatever it started too, and a signal to this
  // process's group (Ctrl-C at a terminal) does not reach it.
  bool own_group = false;
  // The program is this one, which calls end_with_starter first thing:
  // it is started the quicker way where there is one.
  bool this_program = false;
};

// Starts the program; where the system can, the child is ended when this
// process ends, however it ends (by SIGKILL too; a child started with
// this_program sees to that itself). Returns 1, or 0 with the system's
// reason when it could not be started (it was not found, or is not a
// program). `passing`, when given, is set to whether the refusal was for
// a lack of the system's resources that may pass (too many processes,
// too little memory for now), so that the start may be tried again once
// a child of this process has ended.
int start_process(const StartRequest& request, Process& process, std::string* reason, bool* passing = nullptr);

// Waits for the child to end (going on through signals) and reaps it.
ProcessEnd wait_for_process(const Process& process);

// From here on, the requests to stop do not end this process but are
// noted, for stop_request and wait_for_any: on POSIX systems SIGHUP,
// SIGINT and SIGTERM (each but one the program was started with ignored,
// as under nohup, which stays ignored); on Windows Ctrl-C, Ctrl-Break and
// the console's closing. Children start with them at their defaults.
void watch_stop_requests();

// 0 while no stop was requested; else the signal's number (on Windows 2
// for Ctrl-C, 21 for Ctrl-Break, 1 for the console's closing).
int stop_request();

// Waits until one of `running` ends or a stop is requested, without
// polling. Returns the index of a child that ended (reaped, its end in
// `end`), or -1 once a stop is requested. At most
// kMostProcessesWaitedFor children.
long wait_for_any(std::span<const Process> running, ProcessEnd& end);
extern const std::size_t kMostProcessesWaitedFor;

// Ends the child and everything in its group (SIGTERM to the process
// group on POSIX systems; on Windows the process is terminated). The
// child is still to be waited for.
void end_process(const Process& process);

// The exit status of a program that stopped on request `request`: 128 + n
// on POSIX systems, the status of a program stopped by Ctrl-C on Windows.
int stopped_status(int request);

// This process's id, for a child to call end_with_starter with.
std::intptr_t own_process_id();

// Called first thing by a child that is this program started with
// this_program: from here on it ends when `starter` does, however that
// ends, where the system can. False when `starter` has ended already (the
// child should end at once).
bool end_with_starter(std::intptr_t starter);

// This program's own file, for starting itself: the system's record of
// it where there is one, else `argv0` as the shell found it.
std::string own_program(const std::string& argv0);

// What ends the name of a program file here: "" or ".exe".
extern const char* const kProgramSuffix;

// Whether the project builds its film maker for this family of systems:
// not for Windows, where films are made by the web page.
extern const bool kFilmMakerBuilt;

// The system's null device, "/dev/null" or "NUL": an error_file for a
// child whose standard error nobody reads.
extern const char* const kNullDevice;

// Whether `path` is a file this process may run.
bool is_program(const std::string& path);

// The processors this process may run on, at least 1: on Linux those of
// its affinity mask, and no more than the cgroup's cpu.max quota allows
// where one is set; on Windows those of its affinity; elsewhere those
// online.
unsigned processor_count();

// The readings of the Linux cgroup files behind processor_count, the same
// on every system so that they are tested everywhere (processors.cpp).
//
// The processors a cgroup v2 cpu.max text allows: its "QUOTA PERIOD"
// (microseconds of processor time a period, and the period's length) as
// whole processors, rounded up; 0 when it sets no limit ("max PERIOD") or
// is not such a text.
unsigned processors_of_cpu_max(std::string_view text);
// The cgroup v2 path in a /proc/PID/cgroup text (its line "0::PATH"):
// "/" or a path that begins with one; empty when there is none, or when it
// climbs with "..".
std::string cgroup_of(std::string_view text);
// The least of the limits of the cpu.max files in the cgroup `path` and
// in each above it, in the cgroup v2 tree mounted at `root`; 0 when none
// sets one.
unsigned cgroup_processor_limit(const std::string& root, const std::string& path);

// A lock that one process holds at a time and that the system releases
// when its holder ends, however it ends (taken in own_folder.h); let go
// of with release_file_lock.
struct FileLock {
  std::intptr_t handle = -1;
};
void release_file_lock(FileLock& lock);

}  // namespace platform
