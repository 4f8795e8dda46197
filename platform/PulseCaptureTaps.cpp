#include "platform/PulseSystemAudioImpl.h"

using namespace PulseLayer;

namespace
{
using SystemAudioLayerSupport::plainText;
using SystemAudioLayerSupport::tapUUID;
} // namespace

void PulseSystemAudio::Impl::onCaptureMoved (pa_context*, int success, void* userdata)
{
    auto* request = static_cast<MoveRequest*> (userdata);
    auto& impl = *request->impl;
    // A stream that may not be moved plays on where it was.
    if (! success)
        if (auto tap = impl.taps.find (request->tap); tap != impl.taps.end())
        {
            tap->second.moved.erase (request->input);
            tap->second.asked.erase (request->input);
        }
    impl.moveRequests.remove_if ([request] (const MoveRequest& r) { return &r == request; });
    impl.signal();
}

void PulseSystemAudio::Impl::forgetMoveRequests (pa_context* via)
{
    moveRequests.remove_if ([via] (const MoveRequest& r) { return r.via == via; });
}

pa_operation* PulseSystemAudio::Impl::askCaptureMove (Tap& tap, AudioObjectID tapId, std::uint32_t input, std::uint32_t from,
                                                      std::uint32_t tapSinkIndex, SuccessResult* result)
{
    auto& asking = tap.asked[input];
    asking.from = from;
    asking.at = pa_rtclock_now();
    ++asking.tries;
    if (moveCheck == nullptr && context != nullptr)
        moveCheck = pa_context_rttime_new (context, asking.at + moveRetryInterval, onMoveCheck, this);

    if (capturesToDrop > 0)
    {
        --capturesToDrop;
        ++capturesDropped;
        if (result != nullptr)
            result->success = true;
        return nullptr;
    }
    auto* via = context;
    if (viewBehind && freshConnection != nullptr && pa_context_get_state (freshConnection) == PA_CONTEXT_READY)
        via = freshConnection; // see askDefaultAfresh
    if (result != nullptr)
        return pa_context_move_sink_input_by_index (via, input, tapSinkIndex, onSuccess, result);
    auto& request = moveRequests.emplace_back (MoveRequest { this, tapId, input, via });
    auto* operation = pa_context_move_sink_input_by_index (via, input, tapSinkIndex, onCaptureMoved, &request);
    if (operation == nullptr)
        moveRequests.pop_back();
    return operation;
}

void PulseSystemAudio::Impl::onMoveCheck (pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    impl.checkAskedMoves();
    bool waiting = false;
    for (const auto& [id, tap] : impl.taps)
        waiting = waiting || ! tap.asked.empty();
    if (waiting && impl.context != nullptr)
    {
        pa_context_rttime_restart (impl.context, event, pa_rtclock_now() + moveRetryInterval / 4);
        return;
    }
    api->time_free (event);
    impl.moveCheck = nullptr;
}

void PulseSystemAudio::Impl::askPendingMovesAgain()
{
    for (auto& [tapId, tap] : taps)
        if (const auto* target = sinkNamed (tap.sinkName))
            for (auto& [index, asking] : tap.asked)
            {
                const auto input = sinkInputs.find (index);
                if (input != sinkInputs.end() && input->second.sink == asking.from && tap.moved.count (index) > 0
                    && asking.tries < captureMoveTries)
                    forget (askCaptureMove (tap, tapId, index, asking.from, target->index, nullptr));
            }
}

void PulseSystemAudio::Impl::checkAskedMoves()
{
    const auto now = pa_rtclock_now();
    for (auto& [tapId, tap] : taps)
    {
        const auto* target = sinkNamed (tap.sinkName);
        for (auto it = tap.asked.begin(); it != tap.asked.end();)
        {
            const auto input = sinkInputs.find (it->first);
            // Gone, arrived, or taken elsewhere meanwhile (judged as any move is).
            const bool settled = input == sinkInputs.end() || target == nullptr || input->second.sink != it->second.from
                                 || tap.moved.count (it->first) == 0;
            if (settled || (now - it->second.at >= moveRetryInterval && it->second.tries >= captureMoveTries))
            {
                it = tap.asked.erase (it);
                continue;
            }
            if (now - it->second.at >= moveRetryInterval)
            {
                // Not carried out: PipeWire's service may have taken it for
                // "follow the default" by a view of it that is behind.
                askDefaultAfresh();
                forget (askCaptureMove (tap, tapId, it->first, it->second.from, target->index, nullptr));
            }
            ++it;
        }
    }
}

pa_operation* PulseSystemAudio::Impl::judge (Tap& tap, SinkInput& input, std::uint32_t tapSinkIndex, SuccessResult* result)
{
    auto current = sinks.find (input.sink);
    if (current == sinks.end())
        return nullptr; // judged once we know its sink
    const auto previous = input.judgedSink;
    // Away from the tap onto the default sink, since the default left the
    // tap: the server took it along, as it does every stream that follows
    // the default. The user chose another default, not to hear this unprocessed.
    const bool followedDefault = input.judgedAtDefault < defaultLeftTapAt && current->second.name == defaultSink;
    input.judgedSink = input.sink;
    input.judgedAtDefault = defaultGeneration;

    const auto& sinkName = current->second.name;
    const bool inTap = sinkName == tap.sinkName;
    if (isSpared (tap, input))
        return inTap ? spare (tap, input) : nullptr;
    if (inTap)
    {
        tap.asked.erase (input.index);
        // Born here as the default sink's, moved here by us, by a user or by
        // the session manager: processed, and given back where it came from.
        if (tap.moved.count (input.index) == 0)
        {
            // A session manager relinking streams while the default changes
            // may take one out and back in: it still came from where it
            // played before we first captured it.
            const auto from = sinks.find (previous);
            auto origin = from != sinks.end() && ! from->second.isTap ? from->second.name : tap.previousDefault;
            if (auto before = tap.movedOut.find (input.index); before != tap.movedOut.end())
            {
                origin = before->second;
                tap.movedOut.erase (before);
            }
            tap.moved[input.index] = origin;
            if (guard != nullptr)
                guard->streamMoved (tap.sinkName, input.index, origin);
        }
        return nullptr;
    }
    if (current->second.isTap)
        return nullptr; // another copy of the application captures it
    AudioObjectID tapId = 0;
    for (const auto& [id, t] : taps)
        if (&t == &tap)
            tapId = id;
    const bool leftTap = previous == tapSinkIndex;
    if (leftTap && ! followedDefault)
    {
        // Moved out by a user or the session manager: theirs to play where they chose.
        if (auto origin = tap.moved.find (input.index); origin != tap.moved.end())
        {
            tap.movedOut[input.index] = origin->second;
            tap.moved.erase (origin);
            // Unless this connection's view of the default is behind and it
            // followed a new one, or the service took our move into the tap
            // for "follow the default" as this connection saw it.
            if (defaultSink == tap.sinkName || viewBehind)
            {
                leftUnasked[input.index] = tapId;
                askDefaultAfresh();
            }
        }
        return nullptr;
    }
    if (! leftTap && previous != PA_INVALID_INDEX)
        return nullptr; // one let go, moving between devices

    tap.moved[input.index] = sinkName;
    if (guard != nullptr)
        guard->streamMoved (tap.sinkName, input.index, sinkName);
    tap.asked.erase (input.index); // a move judged anew starts its tries anew
    return askCaptureMove (tap, tapId, input.index, input.sink, tapSinkIndex, result);
}

void PulseSystemAudio::Impl::judgeUnjudged()
{
    for (auto& [id, tap] : taps)
        if (const auto* target = sinkNamed (tap.sinkName))
            for (auto& [index, input] : sinkInputs)
                if (input.sink != input.judgedSink && sinks.count (input.sink) > 0)
                    forget (judge (tap, input, target->index, nullptr));
}

void PulseSystemAudio::Impl::judgeLeftUnasked()
{
    for (const auto& [index, tapId] : std::exchange (leftUnasked, {}))
    {
        auto tap = taps.find (tapId);
        auto input = sinkInputs.find (index);
        if (tap == taps.end() || input == sinkInputs.end() || input->second.sink != input->second.judgedSink)
            continue; // gone, or moved again and judged then
        const auto* target = sinkNamed (tap->second.sinkName);
        const auto current = sinks.find (input->second.sink);
        auto out = tap->second.movedOut.find (index);
        if (target == nullptr || current == sinks.end() || out == tap->second.movedOut.end() || current->second.name != defaultSink
            || ++input->second.reclaims > captureMoveTries)
            continue; // the user's after all
        // Judged again as it left the tap, now that the default it went to is known.
        tap->second.movedOut.erase (out);
        input->second.judgedSink = target->index;
        input->second.judgedAtDefault = 0;
        forget (judge (tap->second, input->second, target->index, nullptr));
    }
}

void PulseSystemAudio::Impl::makeGuard()
{
    if (guard == nullptr)
        guard = std::make_unique<PulseTapGuard> (guardProgram, server.toStdString(), [this] (int descriptor) { watchGuard (descriptor); });
}

void PulseSystemAudio::Impl::watchGuard (int descriptor)
{
    auto* api = pa_threaded_mainloop_get_api (mainloop);
    if (guardEnd != nullptr)
        api->io_free (guardEnd);
    guardEnd = nullptr;
    if (descriptor >= 0 && guardWatched)
        guardEnd = api->io_new (api, descriptor, PA_IO_EVENT_INPUT, onGuardEnded, this);
}

void PulseSystemAudio::Impl::onGuardEnded (pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* userdata)
{
    auto& impl = *static_cast<Impl*> (userdata);
    if (impl.guard != nullptr)
        impl.guard->ended();
}

void PulseSystemAudio::Impl::defaultChanged (const std::string& chosen)
{
    ++defaultGeneration;
    const auto* device = sinkNamed (chosen);
    for (auto& [id, tap] : taps)
        if (defaultSink == tap.sinkName && chosen != tap.sinkName)
        {
            defaultLeftTapAt = defaultGeneration;
            if (device != nullptr && ! device->isTap)
            {
                tap.previousDefault = chosen;
                if (guard != nullptr)
                    guard->defaultChosen (tap.sinkName, chosen);
            }
        }
    defaultSink = chosen;
}

bool PulseSystemAudio::Impl::isSpared (const Tap& tap, const SinkInput& input) const
{
    return input.client == ownClient || tap.excludedPids.count (input.pid) > 0;
}

pa_operation* PulseSystemAudio::Impl::spare (const Tap& tap, const SinkInput& input)
{
    const auto* target = sinkNamed (tap.previousDefault);
    if (target == nullptr || target->isTap)
        return nullptr;
    return pa_context_move_sink_input_by_index (
        context, input.index, target->index, [] (pa_context*, int, void* impl) { static_cast<Impl*> (impl)->signal(); }, this);
}

std::string PulseSystemAudio::Impl::firstDevice() const
{
    for (const auto& [index, sink] : sinks)
        if (! sink.isTap)
            return sink.name;
    return {};
}

void PulseSystemAudio::Impl::releaseTapSink (const std::string& sinkName,
                                             const std::string& previousDefault,
                                             const std::map<std::uint32_t, std::string>& moved,
                                             bool canWait)
{
    if (guard != nullptr)
        guard->tapReleased (sinkName);
    const auto* sink = sinkNamed (sinkName);
    if (sink == nullptr)
        return;
    const auto sinkIndex = sink->index;
    const auto module = sink->ownerModule;

    std::vector<TapRelease::SinkFacts> sinkFacts;
    for (const auto& [index, s] : sinks)
        sinkFacts.push_back ({ index, s.name, s.isTap });
    std::vector<TapRelease::StreamFacts> streamFacts;
    for (const auto& [index, input] : sinkInputs)
        streamFacts.push_back ({ index, input.sink });
    const auto plan = TapRelease::plan (sinkFacts, streamFacts, sinkName, previousDefault, moved);
    const auto& moves = plan.moves;
    const auto& restored = plan.restoredDefault;

    if (! canWait)
    {
        // On the main loop's thread nothing can be waited for. Requests on
        // one connection are carried out in order, so the streams have moved
        // before the default changes and the sink goes; the server's reports
        // bring the caches up to date.
        for (const auto& [input, destination] : moves)
            forget (pa_context_move_sink_input_by_index (context, input, destination, nullptr, nullptr));
        if (defaultSink == sinkName && ! restored.empty())
            forget (pa_context_set_default_sink (context, restored.c_str(), nullptr, nullptr));
        if (module != PA_INVALID_INDEX)
            forget (pa_context_unload_module (context, module, nullptr, nullptr));
        return;
    }

    std::vector<SuccessResult> results (moves.size(), SuccessResult { this });
    std::vector<pa_operation*> operations;
    for (size_t i = 0; i < moves.size(); ++i)
        operations.push_back (pa_context_move_sink_input_by_index (context, moves[i].first, moves[i].second, onSuccess, &results[i]));
    run (operations);
    // The server answers before it reports the change: a tap made right after
    // this must see the streams where they are now, or it would take them for
    // streams of another tap and leave them out.
    for (size_t i = 0; i < moves.size(); ++i)
        if (results[i].success)
            if (auto input = sinkInputs.find (moves[i].first); input != sinkInputs.end())
                input->second.sink = moves[i].second;

    if (defaultSink == sinkName && ! restored.empty())
    {
        SuccessResult result { this };
        if (run (pa_context_set_default_sink (context, restored.c_str(), onSuccess, &result)) && result.success)
            defaultChanged (restored); // the server's own report follows
    }

    if (module != PA_INVALID_INDEX)
    {
        SuccessResult result { this };
        if (run (pa_context_unload_module (context, module, onSuccess, &result)) && result.success)
            sinks.erase (sinkIndex); // the server's own report follows
    }
}

void PulseSystemAudio::Impl::removeTap (AudioObjectID id, bool canWait)
{
    // A default the user chose while routing ran stays theirs, though this
    // connection may not have seen it (see askDefaultAfresh).
    if (canWait && taps.count (id) > 0)
    {
        const auto answers = freshAnswers;
        askDefaultAfresh();
        waitUntil ([&] { return freshAnswers > answers || freshConnection == nullptr; }, operationTimeout);
    }
    auto found = taps.find (id);
    if (found == taps.end())
        return;
    const Tap tap = found->second;
    taps.erase (found);
    releaseTapSink (tap.sinkName, tap.previousDefault, tap.moved, canWait);
    if (taps.empty())
    {
        leftUnasked.clear();
        endFreshConnection();
    }
}

void PulseSystemAudio::Impl::removeLeftoverTaps()
{
    std::vector<Sink> leftovers;
    for (const auto& [index, sink] : sinks)
    {
        if (! sink.isTap)
            continue;
        bool ours = false;
        for (const auto& [id, tap] : taps)
            ours = ours || tap.sinkName == sink.name;
        const bool ownerConnected = sink.tapOwner >= 0 && clientPids.count ((std::uint32_t) sink.tapOwner) > 0;
        if (! ours && ! ownerConnected)
            leftovers.push_back (sink);
    }
    for (const auto& sink : leftovers)
    {
        // One of ours from a connection that broke: we still know where its streams came from.
        std::map<std::uint32_t, std::string> moved;
        if (auto lost = lostTaps.find (sink.name); lost != lostTaps.end())
            moved = lost->second.moved;
        releaseTapSink (sink.name, sink.previousDefault, moved, true);
    }
    lostTaps.clear();
}

OSStatus PulseSystemAudio::Impl::createTap (TapDescription& description, AudioObjectID& tapOut)
{
    removeLeftoverTaps();
    if (description.stream != 0)
        return kAudioHardwareBadStreamError;
    // Capture works by moving streams away from their device, so it always mutes.
    if (description.muteBehavior == CATapUnmuted || ! description.exclusive)
        return kAudioHardwareUnsupportedOperationError;
    const auto* device = sinkNamed (description.deviceUID.toStdString());
    if (device == nullptr || device->isTap)
        return kAudioHardwareBadDeviceError;

    description.uuid = tapUUID (description.uuid);
    Tap tap;
    tap.uuid = description.uuid;
    tap.name = description.name;
    tap.sinkName = std::string (tapSinkPrefix) + description.uuid.toStdString();
    tap.previousDefault = defaultSink;
    if (const auto* current = sinkNamed (defaultSink); current != nullptr && current->isTap)
        tap.previousDefault = current->previousDefault;
    for (auto process : description.processes)
        if (const int pid = pidOfProcessObject (process); pid > 0)
            tap.excludedPids.insert (pid);

    auto label = plainText (description.name);
    if (label.empty())
        label = "Auralith";
    // Every value here is ours or a number; the one name from the server
    // (the previous default) is hex-encoded.
    const auto arguments = "sink_name=" + tap.sinkName + " format=float32le rate=" + std::to_string (device->rate)
                           + " channels=2 channel_map=front-left,front-right" + " sink_properties=\"device.description='" + label + "' "
                           + ownerProperty + "='" + std::to_string (ownClient) + "' " + previousDefaultProperty + "='"
                           + TapRelease::toHex (tap.previousDefault) + "'\"";
    IndexResult loaded { this };
    run (pa_context_load_module (context, "module-null-sink", arguments.c_str(), onIndex, &loaded));
    // Refused: PulseAudio reports a module load it does not allow as a
    // failed initialisation, others as denied access. Our arguments are
    // well-formed, so either means the server will not let us capture.
    if (loaded.index == PA_INVALID_INDEX)
        return loaded.error == PA_ERR_ACCESS || loaded.error == PA_ERR_MODINITFAILED ? kAudioHardwareIllegalOperationError
                                                                                     : kAudioHardwareUnspecifiedError;

    run (pa_context_get_sink_info_by_name (context, tap.sinkName.c_str(), onSinkInfo, this));
    const auto* sink = sinkNamed (tap.sinkName);
    if (sink == nullptr)
    {
        SuccessResult unloaded { this };
        run (pa_context_unload_module (context, loaded.index, onSuccess, &unloaded));
        return kAudioHardwareUnspecifiedError;
    }
    const auto sinkIndex = sink->index;

    const auto id = tapBase + ++tapCount;
    auto& stored = taps[id] = tap;
    // From here on something outlives us should we die: the guard's record.
    makeGuard();
    guard->tapMade (stored.sinkName, stored.previousDefault, loaded.index);

    // Every stream the server has is new to this tap. (No callback runs
    // while we hold the lock, so the streams stay as they are meanwhile.)
    std::vector<SuccessResult> results (sinkInputs.size(), SuccessResult { this });
    std::vector<pa_operation*> operations;
    std::vector<std::uint32_t> issued;
    for (auto& [index, input] : sinkInputs)
    {
        input.judgedSink = PA_INVALID_INDEX;
        if (auto* op = judge (stored, input, sinkIndex, &results[operations.size()]))
        {
            operations.push_back (op);
            issued.push_back (index);
        }
    }
    run (operations);
    // A stream that may not be moved plays on where it was.
    if (auto t = taps.find (id); t != taps.end())
        for (size_t i = 0; i < issued.size(); ++i)
            if (! results[i].success)
                t->second.moved.erase (issued[i]);

    // Programs that start from now on play into the tap too.
    SuccessResult madeDefault { this };
    ownDefaultPending = stored.sinkName; // its report may come before the answer
    if (run (pa_context_set_default_sink (context, stored.sinkName.c_str(), onSuccess, &madeDefault)) && madeDefault.success)
        defaultChanged (stored.sinkName); // the server's own report follows
    else
        ownDefaultPending.clear();

    tapOut = id;
    return kAudioHardwareNoError;
}
