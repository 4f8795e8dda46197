-- Run by ardour7-lua: records what a track with the plug-in makes of a test
-- signal, next to what an identical track without it makes of the same signal.
--   ardour7-lua ardour_passthrough.lua <session folder> <plug-in name> <type: VST3|LV2> <seconds>
--
-- Ardour's own dummy backend is the audio engine: its capture ports play
-- white noise (a different stream on each port), and no audio server or other
-- client is involved, so nothing outside Ardour can disturb the run. (Ardour on
-- JACK garbles its requests to the server now and then on a loaded machine.)
--
--   system:capture_1/2 -> "fx"  (the plug-in, input monitored) -> "fx_rec"  (recording)
--                      -> "ref" (nothing, input monitored)     -> "ref_rec" (recording)
--
-- The recordings land in the session's audio files folder as
-- Take1_fx_rec-1%L.wav, ...; the test compares them.

local session_dir, plugin_name, plugin_type, seconds =
  arg[1], arg[2], arg[3], tonumber(arg[4])
assert(session_dir and plugin_name and plugin_type and seconds,
  "usage: ardour_passthrough.lua <session folder> <plug-in> <VST3|LV2> <seconds>")

local function fail(message)
  print("FAIL: " .. message)
  error(message) -- ends the script with a failure status
end

local function wait_for(what, timeout, done)
  local waited = 0
  while not done() do
    if waited >= timeout then fail(what .. " did not happen within " .. timeout .. " s") end
    sleep(0.1)
    waited = waited + 0.1
  end
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
if not backend then fail("no dummy backend") end
if backend:set_device_name("Uniform White Noise") ~= 0 then fail("the dummy backend has no noise source") end

-- Only the connections made below.
local config = ARDOUR.config()
config:set_auto_connect_standard_busses(false)
config:set_input_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)
config:set_output_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)

if not create_session(session_dir, "hosttest", 48000) then fail("could not create the session") end

local function stereo_track(name)
  local tracks = Session:new_audio_track(2, 2, nil, 1, name,
    ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false)
  if tracks:size() ~= 1 then fail("could not add track " .. name) end
  return tracks:front()
end
local fx, ref = stereo_track("fx"), stereo_track("ref")
local fx_rec, ref_rec = stereo_track("fx_rec"), stereo_track("ref_rec")

local function connect(port, other)
  if port:connect(other) ~= 0 then fail("could not connect " .. port:name() .. " to " .. other) end
end
for _, pair in ipairs({ { fx, fx_rec }, { ref, ref_rec } }) do
  local source, recorder = pair[1], pair[2]
  source:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
  for i = 0, 1 do
    connect(source:input():audio(i), "system:capture_" .. (i + 1))
    connect(recorder:input():audio(i), source:output():audio(i):name())
  end
  recorder:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
end

-- The plug-in goes in last: inserting it makes Ardour sort its process graph
-- again, now with every connection above known. Before that the recording
-- tracks may run before or alongside the tracks that feed them, and take a
-- cycle-old or half-written buffer.
local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, ARDOUR.PluginType[plugin_type], "")
if proc:isnil() then fail("Ardour does not know the " .. plugin_type .. " plug-in '" .. plugin_name .. "'") end
if fx:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("could not insert the plug-in") end
local insert = proc:to_insert()
print(string.format("plug-in: %s, %d in, %d out, latency %d",
  insert:plugin(0):name(), insert:input_streams():n_audio(), insert:output_streams():n_audio(),
  proc:signal_latency()))
if insert:input_streams():n_audio() ~= 2 or insert:output_streams():n_audio() ~= 2 then
  fail("the plug-in does not run as stereo in, stereo out")
end
if proc:signal_latency() ~= 0 then fail("the plug-in reports a latency") end

-- Recording starts half a second into the roll, counted in transport time:
-- the first cycles of a roll are Ardour's own transition (its de-click ramps,
-- seen to differ slightly between the two tracks), not the plug-in's doing.
local rate = Session:nominal_sample_rate()
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
wait_for("the roll", 30, function()
  return Session:transport_rolling() and Session:transport_sample() >= rate // 2
end)
Session:maybe_enable_record(false)
wait_for("the recording start", 30, function() return Session:actively_recording() end)
local stop_at = Session:transport_sample() + math.floor(seconds * rate)
wait_for("the recording", 30 + seconds, function() return Session:transport_sample() >= stop_at end)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
wait_for("the transport stop", 30, function() return not Session:transport_rolling() end)
-- The takes become regions once they are written out.
wait_for("the takes", 30, function()
  return fx_rec:playlist():region_list():size() == 1 and ref_rec:playlist():region_list():size() == 1
end)

-- Still there and still running after the audio went through it.
if not insert:active() then fail("the plug-in was deactivated") end
close_session()
print("closed")
quit()
