-- Ardour's Lua session tool (luasession) driven by ardour_test.py, one
-- command a run, on the dummy backend at 48000 Hz and a buffer of 256:
--
--   record DIR NAME            a new session with the mono tracks "programme"
--                              and "noise", each with a short take recorded
--                              from the backend's silence (the driver then
--                              writes its signals over the takes)
--   insert DIR NAME TYPE ID    the plugin (TYPE vst3 or lv2, ID its name or
--                              URI) first on "programme", its sidechain fed
--                              by a pre-fader send from "noise", whose own
--                              output is cut from the master
--   run DIR NAME ACTION...     the session loaded and the actions done in order:
--       set:I=V      the plugin's parameter I to V (host units)
--       preset:LABEL one of the plugin's presets
--       activate, deactivate
--       wait:MS      MS milliseconds (the engine runs on)
--       params       prints "param I V" for the first 15 parameters
--       export:DIR   the session's range into DIR as 32-bit float, in real time
--       save
--
-- Every run prints "exported DIR" after each export and "done" once its work
-- is over, before the session closes: the driver tells by these lines
-- whether the tool crashed after an export was written.
local command, dir, name = arg[1], arg[2], arg[3]
local export_preset = "6a1e1d5c-0b9e-4f5e-9c1e-7a2f3c4d5e6f"

local function say(...)
  print(...)
  io.stdout:flush()
end

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend, "no dummy backend")
backend:set_device_name("Silence")
backend:set_sample_rate(48000)
backend:set_buffer_size(256)
assert(AudioEngine:start(false) == 0, "the engine does not start")

local function plugin_of(route)
  local p = route:nth_plugin(0)
  assert(not p:isnil(), "no plugin on " .. route:name())
  return p
end

if command == "record" then
  assert(create_session(dir, name, 48000), "cannot create the session")
  local tracks = Session:new_audio_track(1, 1, nil, 2, "track", ARDOUR.PresentationInfo.max_order,
    ARDOUR.TrackMode.Normal, true)
  local names = { "programme", "noise" }
  local i = 1
  for t in tracks:iter() do
    t:set_name(names[i])
    i = i + 1
    t:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  end
  Session:maybe_enable_record(false)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(1000000)
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
  for t in tracks:iter() do
    t:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
  end
  Session:save_state("", false, false, false, false, false)
elseif command == "insert" then
  assert(load_session(dir, name), "cannot load the session")
  local programme = Session:route_by_name("programme")
  local noise = Session:route_by_name("noise")
  local kind = arg[4] == "vst3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
  local p = ARDOUR.LuaAPI.new_plugin(Session, arg[5], kind, "")
  assert(not p:isnil(), "Ardour has no plugin " .. arg[5])
  assert(programme:add_processor_by_index(p, 0, nil, true) == 0, "cannot insert the plugin")
  local insert = p:to_insert()
  if not insert:has_sidechain() then programme:add_sidechain(p) end
  noise:output():disconnect_all(nil)
  local send = ARDOUR.LuaAPI.new_send(Session, noise, noise:amp())
  assert(not send:isnil(), "cannot add the send")
  local sidechain = insert:sidechain_input():audio(0):name()
  assert(send:to_send():output():audio(0):connect(sidechain) == 0, "cannot feed the sidechain")
  Session:save_state("", false, false, false, false, false)
elseif command == "run" then
  assert(load_session(dir, name), "cannot load the session")
  local p = plugin_of(Session:route_by_name("programme"))
  local plugin = p:to_insert():plugin(0)
  for i = 4, #arg do
    local action = arg[i]
    local verb, rest = action:match("^([a-z]+):?(.*)$")
    if verb == "set" then
      local index, value = rest:match("^(%d+)=(.+)$")
      assert(ARDOUR.LuaAPI.set_processor_param(p, tonumber(index), tonumber(value)),
        "cannot set parameter " .. index)
    elseif verb == "preset" then
      local preset = plugin:preset_by_label(rest)
      assert(preset, "no preset " .. rest)
      say("loading " .. rest)
      assert(plugin:load_preset(preset), "the preset " .. rest .. " does not load")
      say("loaded " .. rest)
    elseif verb == "activate" then
      p:activate()
    elseif verb == "deactivate" then
      p:deactivate()
    elseif verb == "wait" then
      ARDOUR.LuaAPI.usleep(tonumber(rest) * 1000)
    elseif verb == "params" then
      for index = 0, 14 do
        say("param " .. index .. " " .. ARDOUR.LuaAPI.get_processor_param(p, index, true))
      end
    elseif verb == "export" then
      -- In real time: the freewheeling export of this version crashed in
      -- about one run in four (its end races the caller), this one far less.
      Session:cfg():set_realtime_export(true)
      local export = Session:simple_export()
      export:set_name("export")
      export:set_folder(rest)
      export:set_range(0, Session:current_end_sample())
      assert(export:set_preset(export_preset), "no export preset " .. export_preset)
      assert(export:run_export(), "the export failed")
      say("exported " .. rest)
    elseif verb == "save" then
      Session:save_state("", false, false, false, false, false)
    else
      error("unknown action " .. action)
    end
  end
else
  error("unknown command " .. tostring(command))
end
say("done")
close_session()
