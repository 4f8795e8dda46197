#pragma once

#include <juce_core/juce_core.h>

/** Runs the picture worker (auralith-picture-worker, one main: the product's
    reader of drawings that did not come with it) on one drawing.

    The worker gets the drawing's bytes as its standard input (a file in
    memory), its standard output is a pipe read here, and nothing else of
    this process reaches it: no other descriptor, a session of its own. It
    limits itself before it reads a byte (address space, processor time, no
    network, no new processes; see PictureWorkerMain.cpp). Here it has a
    wall-clock deadline, after which it is killed by its process id, and a
    bound on what it may write; it is always waited for, so none is left
    behind. Any thread; at most a few run at once in a process. */
namespace PictureWorker
{
/** The file name the worker has beside the application, or beside the
    plug-in's module inside its bundle. */
constexpr const char* programName = "auralith-picture-worker";

/** The program the product runs: the one beside its own module unless set. */
juce::String program();
/** Sets the program to run (an empty text: the one beside the module again). */
void setProgram (const juce::String& path);

struct Limits
{
    int deadlineMs = 20000;
    size_t maxAnswerBytes = (size_t) 96 << 20;
};

struct Run
{
    enum class Outcome
    {
        answered,       ///< ended by itself with status 0; answer holds what it wrote
        failed,         ///< ended by itself with another status
        crashed,        ///< ended by a signal: a fault, or a limit it met (processor time, memory)
        outOfTime,      ///< killed at the deadline
        answerTooLarge, ///< killed for writing more than allowed
        notStarted      ///< no program, or it could not be started
    };

    Outcome outcome = Outcome::notStarted;
    juce::MemoryBlock answer;
    /** What happened, for the log. */
    juce::String description;
    /** Milliseconds from start to its end. */
    double elapsedMs = 0.0;
};

/** Starts the worker on the drawing and waits (at most until the deadline) for it to end. */
Run run (const juce::String& program, const void* drawing, size_t numBytes, const Limits& limits = {});

/** Writes every byte to a descriptor, through interruptions; false when it cannot. */
bool writeWhole (int fd, const void* data, size_t numBytes);

/** How many workers run at once in a process at most (others wait their turn). */
int maxAtOnce();

/** How many workers this process started (for the tests and benchmarks). */
int getNumStarted();
} // namespace PictureWorker
