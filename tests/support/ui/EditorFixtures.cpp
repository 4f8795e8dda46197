#include "support/ui/EditorFixtures.h"

#include "backend/VADEZOrivazo.h"

#include "core/BuildSettings.h"
#include "core/MVJSONHelper.h"
#include "support/ContentFixtures.h"
#include "platform/WebLauncher.h"
#include "support/TestCertificates.h"
#include "support/TestHome.h"
#include "support/ui/UiTestSupport.h"

namespace EditorFixtures
{
namespace
{
juce::File folderOf (eDCType type)
{
    return RoomcraftDCLoader::getDynamicContentFolderFullPath (type);
}

/** A picture of a plain colour, large enough to fill what it stands for. */
void writeColouredPicture (const juce::File& file, int width, int height, juce::Colour colour)
{
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::RGB, width, height, false);
    image.clear (image.getBounds(), colour);
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::JPEGImageFormat().writeImageToStream (image, out);
}
} // namespace

void writeTwoSpacesAndOneHeadphoneModel()
{
    const auto spaces = folderOf (eDCSpace);
    const std::tuple<juce::int64, const char*, int, juce::Colour> rooms[] = { { 1, "Control Room", 2, juce::Colours::darkslateblue },
                                                                              { 2, "Living Room", 1, juce::Colours::darkolivegreen } };
    for (const auto& [id, name, systems, colour] : rooms)
    {
        ContentFixtures::SpaceOptions options;
        options.id = id;
        options.name = name;
        options.numPlaybackSystems = systems;
        options.sort = id;
        const auto folder = ContentFixtures::makeSpaceFolder (spaces, options);
        writeColouredPicture (folder.getChildFile ("Tile.jpg"), 168, 72, colour);
        for (int k = 1; k <= systems; ++k)
            writeColouredPicture (folder.getChildFile ("ps" + juce::String (k) + ".jpg"), 1096, 360, colour.brighter (0.2f * (float) k));
    }

    ContentFixtures::HeadphonesOptions phones;
    phones.id = 3;
    phones.name = "Studio Phones";
    const auto folder = ContentFixtures::makeHeadphonesFolder (folderOf (eDCHeadphones), phones);
    writeColouredPicture (folder.getChildFile ("Tile.jpg"), 168, 72, juce::Colours::darkred);
    writeColouredPicture (folder.getChildFile ("Big.jpg"), 1096, 360, juce::Colours::darkred);
}

void writeCompensations (const std::vector<juce::int64>& ids)
{
    const auto folder = folderOf (eDCCompensation);
    folder.createDirectory();
    ContentFixtures::writeCompensationsBundleJson (folder, ids);
    std::vector<ContentFixtures::CompensationEntry> entries;
    for (auto id : ids)
        entries.push_back ({ (juce::uint32) id });
    const auto bin = ContentFixtures::makeCompensationsBin (entries);
    folder.getChildFile ("compensations.bin").replaceWithData (bin.getData(), bin.getSize());
}

void writeBinauralProfiles()
{
    const auto folder = folderOf (eDCBinauralProfile);
    ContentFixtures::makeBinauralProfileFolder (folder, { 6, "Default profile", true });
    ContentFixtures::makeBinauralProfileFolder (folder, { 7, "My profile", false });
}

void writeNews (bool read)
{
    const auto folder = folderOf (eDCNews);
    folder.createDirectory();
    writeColouredPicture (folder.getChildFile ("banner.jpg"), 522, 160, juce::Colours::teal);
    NewsDescription news;
    news.ID = 5;
    news.Title = "Big news";
    news.Subtitle = "A subtitle";
    news.Text = "Some text";
    news.ImgName = "banner.jpg";
    news.Link = "https://example.org/news";
    news.LinkText = "Read more";
    news.WasRead = read;
    MVJSONHelper::writeToFile (folder.getChildFile ("News.json"), news.toJson());
}

void storeUpdateOffer (const juce::String& version, const juce::String& link, bool skipped)
{
    PersistanceSettingsHandler settings (PersistanceSettingsHandler::defaultFile());
    settings.load();
    settings.update ([&] (PersistanceSettingsHandler& s) {
        s.newUpdateVersion = version;
        s.newUpdateLink = link;
        s.skipThisNewUpdate = skipped;
    });
}

//==============================================================================
BackendStandIn::BackendStandIn()
{
    auto& settings = BuildSettings::get();
    const auto host = juce::String (server.hostUrl());
    settings.backendHost = host;
    settings.onlineTestBackendPort = host.fromLastOccurrenceOf (":", false, false);
    settings.onlineTestResolvers.clear();
}

BackendStandIn::~BackendStandIn()
{
    auto& settings = BuildSettings::get();
    settings.backendHost = "https://127.0.0.1:1";
    settings.onlineTestBackendPort = "1";
    settings.onlineTestResolvers = { "127.0.0.1:1" };
}

void BackendStandIn::trustFrom (RoomcraftAudioProcessor& processor) const
{
    processor.coordinator->getFacade()->getConfiguration()->setTrustedCertificateAuthorityFile (TestCertificates::get().authorityFile);
}

//==============================================================================
void RecordingTracker::trackContentSelected (ContentDescriptionVariant content, bool, float)
{
    juce::int64 id = 0;
    switch (content.index())
    {
        case eDCSpace: id = std::get<eDCSpace> (content).ID; break;
        case eDCPlaybackSystem: id = std::get<eDCPlaybackSystem> (content).ID; break;
        case eDCHeadphones: id = std::get<eDCHeadphones> (content).ID; break;
        case eDCCompensation: id = std::get<eDCCompensation> (content).ID; break;
        case eDCBinauralProfile: id = std::get<eDCBinauralProfile> (content).ID; break;
        default: break;
    }
    events.add ("selected " + juce::String ((int) content.index()) + " " + juce::String (id));
}

RecordingTracker& recordUsage (RoomcraftAudioProcessor& processor)
{
    auto recorder = std::make_unique<RecordingTracker>();
    auto& recording = *recorder;
    processor.usageTracker->setImpl (std::move (recorder));
    return recording;
}

RecordingOpener::RecordingOpener()
    : script (TestHome::get().getChildFile ("record-opened.sh")), record (TestHome::get().getChildFile ("opened.txt"))
{
    // Written whole and then renamed, so the test never reads half an address.
    script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > \"" + record.getFullPathName() + ".part\"\nmv \"" + record.getFullPathName() + ".part\" \""
                                + record.getFullPathName() + "\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    WebLauncher::setOpener (script.getFullPathName());
}

RecordingOpener::~RecordingOpener()
{
    WebLauncher::setOpener ("xdg-open");
}

juce::String RecordingOpener::takeOpened()
{
    UiTest::pumpUntil ([this] { return record.existsAsFile(); }, 20.0);
    const auto opened = record.loadFileAsString();
    record.deleteFile();
    return opened;
}

//==============================================================================
EditorOnProcessor::EditorOnProcessor() : audioProcessor (std::make_unique<RoomcraftAudioProcessor>())
{
    audioProcessor->stopTimer();
    audioProcessor->networkStarted = true;
}

EditorOnProcessor::~EditorOnProcessor()
{
    closeEditor();
    audioProcessor.reset();
}

RoomcraftAudioProcessorEditor& EditorOnProcessor::openEditor()
{
    closeEditor();
    openedEditor.reset (dynamic_cast<RoomcraftAudioProcessorEditor*> (audioProcessor->createEditorIfNeeded()));
    openedEditor->stopTimer();
    return *openedEditor;
}

void EditorOnProcessor::closeEditor()
{
    openedEditor.reset();
}

void EditorOnProcessor::deliverMessages()
{
    // A tick that would collect downloads runs every tenth time; this one does not.
    audioProcessor->collectTick = 0;
    audioProcessor->timerCallback();
}

juce::Image EditorOnProcessor::snapshot (const juce::String& state, float scale)
{
    auto image = UiTest::render (*openedEditor, scale);
    UiTest::saveSnapshot (image, state);
    return image;
}

//==============================================================================
juce::Rectangle<int> boundsInWindow (const juce::Component& component, const juce::Component& window)
{
    return window.getLocalArea (component.getParentComponent(), component.getBounds());
}

bool isShownIn (const juce::Component& component, const juce::Component& window)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (c == &window)
            return true;
    }
    return false;
}

void clickIn (juce::Component& panel, juce::int64 tag)
{
    UiTest::click (panel, tag);
}
} // namespace EditorFixtures
