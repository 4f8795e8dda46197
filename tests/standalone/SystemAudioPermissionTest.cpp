/*
 * Checks how the audio capture permission is read and requested when the system's own service may
 * grant, refuse or be absent. Both paths can fall back on the wider screen capture permission, but
 * under different conditions: a check does so when the service gives no answer, a request also
 * after a refusal. Answers to requests come back through callbacks, so the tests pump the message
 * loop before they compare.
 */
#include "standalone/SystemAudioPermission.h"

#include "support/SimulatedDevices.h"

#include <gtest/gtest.h>

using Status = SystemAudioPermission::Status;

TEST (SystemAudioPermission, ChecksWithoutAskingAndFallsBackOnTheWiderPermission)
{
    SimulatedSystemAudio system;
    // Rows 1 and 2 have the wider permission and still report the service's own answer.
    const struct
    {
        int preflight;
        bool screenCapture;
        Status status;
    } cases[] = {
        { 0, false, SystemAudioPermission::Granted },
        { 1, true, SystemAudioPermission::Denied },
        { 2, true, SystemAudioPermission::NotDetermined },
        { 7, false, SystemAudioPermission::NotDetermined },
        // No answer from the service: the wider permission decides.
        { -1, true, SystemAudioPermission::Granted },
        { -1, false, SystemAudioPermission::NotDetermined },
    };
    for (const auto& c : cases)
    {
        system.preflightAnswer = c.preflight;
        system.screenCaptureGranted = c.screenCapture;
        // Cleared for each row, so the counts belong to a single check.
        system.clearLog();
        EXPECT_EQ (SystemAudioPermission::checkStatus(), c.status) << c.preflight << ", " << c.screenCapture;
        EXPECT_EQ (
            system.count (SimulatedSystemAudio::Call::AccessRequest) + system.count (SimulatedSystemAudio::Call::RequestScreenCapture), 0)
            << "checking never asks";
    }
}

TEST (SystemAudioPermission, ARequestAnswersOnceOnTheMessageThread)
{
    SimulatedSystemAudio system;
    const struct
    {
        const char* name;
        bool serviceAvailable;
        bool serviceGrants;
        bool widerGranted;
        Status status;
        // Zero when the service grants; a refusal and a missing service each lead to one wider
        // request.
        int widerRequests;
    } cases[] = {
        { "granted", true, true, false, SystemAudioPermission::Granted, 0 },
        { "refused, wider granted", true, false, true, SystemAudioPermission::Granted, 1 },
        { "refused, wider refused", true, false, false, SystemAudioPermission::Denied, 1 },
        { "no service, wider granted", false, false, true, SystemAudioPermission::Granted, 1 },
        { "no service, wider refused", false, false, false, SystemAudioPermission::Denied, 1 },
    };
    for (const auto& c : cases)
    {
        system.requestAvailable = c.serviceAvailable;
        system.requestAnswer = c.serviceGrants;
        system.screenCaptureRequestAnswer = c.widerGranted;
        // The counter runs on across the rows, so each row compares the difference.
        const int widerBefore = system.screenCaptureRequests();

        std::vector<Status> answers;
        bool onMessageThread = true;
        SystemAudioPermission::requestPermission ([&] (Status s) {
            answers.push_back (s);
            onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        });
        ASSERT_TRUE (MessagePump::runUntil ([&] { return ! answers.empty(); })) << c.name;
        // Gives a second answer the chance to arrive, so the comparison with a single element
        // proves there was one.
        MessagePump::drain();
        EXPECT_EQ (answers, std::vector<Status> { c.status }) << c.name;
        EXPECT_TRUE (onMessageThread) << c.name;
        EXPECT_EQ (system.screenCaptureRequests() - widerBefore, c.widerRequests) << c.name;
    }
}

TEST (SystemAudioPermission, TheServicesAnswerArrivesOnTheMessageThreadWhenItComes)
{
    SimulatedSystemAudio system;
    std::function<void (bool)> pending;
    // Holds the completion instead of calling it, which lets the test choose when the service
    // answers.
    system.onAccessRequest = [&] (std::function<void (bool)> completion) { pending = std::move (completion); };

    std::vector<bool> answers;
    SystemAudioPermission::TCC::requestAudioCapture ([&] (bool granted) { answers.push_back (granted); });
    MessagePump::drain();
    EXPECT_TRUE (answers.empty()) << "nothing before the service answers";

    // Answers from a foreign thread, as a system service may.
    std::thread service ([&] { pending (true); });
    service.join();
    ASSERT_TRUE (MessagePump::runUntil ([&] { return ! answers.empty(); }));
    EXPECT_EQ (answers, std::vector<bool> { true });

    system.requestAvailable = false;
    SystemAudioPermission::TCC::requestAudioCapture ([&] (bool granted) { answers.push_back (granted); });
    // Nothing is pumped between the call and this check, so the false must have been delivered
    // inside the call.
    EXPECT_EQ (answers, (std::vector<bool> { true, false })) << "without a service: false, at once";
}
