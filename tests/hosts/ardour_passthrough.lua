-- Run by ardour7-lua: a session on the running JACK server with one stereo
-- track that holds the plug-in and monitors its input, so audio played into
-- the track's inputs comes out of its outputs through the plug-in.
--   ardour7-lua ardour_passthrough.lua <session folder> <plug-in name> <type: VST3|LV2>
--                                      <ready file> <done file> <timeout s>
-- Writes the track's port names to the ready file once the session runs, then
-- keeps the session open until the done file appears or the time runs out.

local session_dir, plugin_name, plugin_type, ready_file, done_file, timeout =
  arg[1], arg[2], arg[3], arg[4], arg[5], tonumber(arg[6])
assert(session_dir and plugin_name and plugin_type and ready_file and done_file and timeout,
  "usage: ardour_passthrough.lua <session folder> <plug-in> <VST3|LV2> <ready file> <done file> <timeout s>")

local function fail(message)
  print("FAIL: " .. message)
  -- An error ends the script with a failure status.
  error(message)
end

if not AudioEngine:set_backend("JACK", "", "") then fail("no JACK backend") end
if not create_session(session_dir, "hosttest", 48000) then fail("could not create the session") end

local tracks = Session:new_audio_track(2, 2, nil, 1, "fx",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, false)
if tracks:size() ~= 1 then fail("could not add a track") end
local track = tracks:front()

local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin_name, ARDOUR.PluginType[plugin_type], "")
if proc:isnil() then fail("Ardour does not know the " .. plugin_type .. " plug-in '" .. plugin_name .. "'") end
if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("could not insert the plug-in") end
local insert = proc:to_insert()
print(string.format("plug-in: %s, %d in, %d out, latency %d",
  insert:plugin(0):name(), insert:input_streams():n_audio(), insert:output_streams():n_audio(),
  proc:signal_latency()))
if proc:signal_latency() ~= 0 then fail("the plug-in reports a latency") end
if insert:input_streams():n_audio() ~= 2 or insert:output_streams():n_audio() ~= 2 then
  fail("the plug-in does not run as stereo in, stereo out")
end

track:monitoring_control():set_value(ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)

-- Tell the test which JACK ports to feed and record.
local out = io.open(ready_file .. ".part", "w")
for i = 0, 1 do out:write("in " .. track:input():audio(i):name() .. "\n") end
for i = 0, 1 do out:write("out " .. track:output():audio(i):name() .. "\n") end
out:close()
os.rename(ready_file .. ".part", ready_file)
print("ready")

local waited = 0
while waited < timeout do
  local f = io.open(done_file, "r")
  if f then f:close() break end
  sleep(0.1)
  waited = waited + 0.1
end
if waited >= timeout then fail("the test did not finish within " .. timeout .. " s") end

-- Still there and still running after the audio went through it.
if not insert:active() then fail("the plug-in was deactivated") end
close_session()
print("closed")
quit()
