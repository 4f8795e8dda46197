#pragma once

#include "content/ContentDescriptions.h"

#include <juce_core/juce_core.h>

/** Receives the synchronisation reports of ContentLicensesStatusHandler.

    Every call arrives on the reporting worker thread, never on the message
    thread: anything that touches the user interface must be handed over. A
    call must not wait for the message thread, and must not set the
    coordinator's listener (that waits for running reports to end). */
class ContentLicenseListener
{
public:
    virtual ~ContentLicenseListener() = default;

    /** After every login attempt, and when the start-up routine ends a login. */
    virtual void loginCallback (TokensDescription tokens) = 0;

    /** The space folders now on disk and the ids the catalogue lists; made
        only when the catalogue could be fetched. */
    virtual void previewsSpacesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids) = 0;

    /** As previewsSpacesUpdatedCallback, for headphone models. */
    virtual void previewsHeadphonesUpdatedCallback (const juce::Array<juce::File>& folders, const juce::Array<juce::int64>& ids) = 0;

    /** The binaural profiles the backend lists; made only when the list could be fetched. */
    virtual void binauralProfilesCallback (const juce::Array<juce::int64>& ids) = 0;

    virtual void newsUpdatedCallback() = 0;
    virtual void startUpRoutineStarted() = 0;
    virtual void startUpRoutineFinished() = 0;

    /** The newest software version the backend offers (not compared with anything). */
    virtual void softwareUpdateCallback (SoftwareUpdateDescription update) = 0;
};
