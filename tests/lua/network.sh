#!/usr/bin/env bash
# The orvane executable against the fake remote debugger, both on loopback:
# the game connects from the command line or from a script, the debugger
# stops and steps it, and both processes end as they should.
# Usage: network.sh <orvane executable> <source root> <case> <fake debugger>
WORK_TAG=network
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"
DEBUGGER="$4"
DEBUGGER_PID=""
DEBUGGER_LOG="$WORK/debugger.log"
trap '[ -n "$DEBUGGER_PID" ] && kill "$DEBUGGER_PID" 2>/dev/null; rm -rf "$WORK"' EXIT

fail_details() { echo "---- debugger log ----"; cat "$DEBUGGER_LOG" 2>/dev/null; }

# start_debugger <step>...: starts the fake debugger on a free port (PORT).
start_debugger() {
  "$DEBUGGER" "$WORK/port" "$DEBUGGER_LOG" "$@" &
  DEBUGGER_PID=$!
  for _ in $(seq 1 1000); do
    [ -s "$WORK/port" ] && break
    sleep 0.01
  done
  PORT="$(cat "$WORK/port" 2>/dev/null)"
  [ -n "$PORT" ] || fail "the debugger did not start"
}

# Waits for the debugger to end; it must end with code 0.
expect_debugger_done() {
  wait "$DEBUGGER_PID"
  local status=$?
  DEBUGGER_PID=""
  [ "$status" -eq 0 ] || fail "the debugger ended with code $status"
}

# run_bounded <seconds> [arguments...]: run, ended after that long (a game that
# waits without end for a debugger that is gone fails the case, exit code 124).
run_bounded() {
  local limit="$1"
  shift
  timeout -k 5 "$limit" "$ORVANE" "$@" >"$OUTPUT" 2>&1
  STATUS=$?
}

expect_debugger_match() { grep -qE -- "$1" "$DEBUGGER_LOG" || fail "the debugger saw nothing matching /$1/"; }

case "$CASE" in
debugger_session)
  main_lua <<'LUA'
function App:Start()
  local greeting = "hello"
  print(greeting)
  return true
end
function App:Loop() return false end
LUA
  MAIN="$PWD/Scripts/Main.lua"
  printf '%s\n2\n' "$MAIN" > breakpoints.txt
  start_debugger connect expect:-101 send:-105 expect:-101 send:-104 disconnect
  run +debuggerhostname 127.0.0.1 +debuggerport "$PORT" +breakpointsfile breakpoints.txt
  expect_status 0
  expect_debugger_done
  expect_line "Successfully connected to debugger."
  expect_line "Setting breakpoint $(echo "$MAIN" | tr '[:upper:]' '[:lower:]') (2)"
  expect_line "hello"
  expect_debugger_match "^	currentline: 3$"
  expect_debugger_match "^	currentline: 4$"
  expect_debugger_match '^		greeting="hello"$'
  expect_debugger_match "^disconnected$"
  ;;
debugger_error)
  main_lua <<'LUA'
function App:Start()
  Interpreter:ToString(1)
  return true
end
LUA
  start_debugger connect expect:-101 expect:-108 send:-104 disconnect
  run +debuggerhostname 127.0.0.1 +debuggerport "$PORT"
  expect_status 1
  expect_debugger_done
  expect_line "Error: Lua index 1 is not a string."
  expect_debugger_match "^	currentline: 2$"
  expect_debugger_match "^Lua index 1 is not a string\.$"
  ;;
script_connect)
  start_debugger connect disconnect
  cat > Scripts/Main.lua <<LUA
print("connected", (Interpreter:Connect("127.0.0.1", $PORT, 10000)))
print("is connected", Interpreter:IsConnected())
print("left", Interpreter:Disconnect())
LUA
  run
  expect_status 0
  expect_debugger_done
  expect_line "connected	true"
  expect_line "is connected	true"
  expect_line "left	true"
  # A sandboxed game's scripts may not open connections.
  run -sandbox
  expect_status 0
  expect_line "Error: Interpreter:Connect is not available in sandbox mode."
  expect_line "connected	false"
  expect_line "is connected	false"
  ;;
debugger_lost)
  # The debugger drops the connection without a word; the game, stopped at a
  # breakpoint for it, finds it gone, goes on and ends.
  main_lua <<'LUA'
function App:Start()
  local waited = "for the debugger"
  print("stopped " .. waited)
  return true
end
function App:Loop() return false end
LUA
  printf '%s\n1\n' "$PWD/Scripts/Main.lua" > breakpoints.txt
  start_debugger connect reset
  run +debuggerhostname 127.0.0.1 +debuggerport "$PORT" +breakpointsfile breakpoints.txt
  expect_status 0
  expect_debugger_done
  expect_line "Successfully connected to debugger."
  expect_line "stopped for the debugger"
  expect_debugger_match "^reset$"
  ;;
debugger_disconnect_timeout)
  # The debugger stops answering; the game's disconnection times out and drops
  # the connection. A later breakpoint and a fatal error must not wait for a
  # debugger that is no longer there (before, both waited without end).
  main_lua <<'LUA'
function App:Start()
  print("left", Interpreter:Disconnect(500))
  print("flag kept", Interpreter:IsConnected())
  local stopped = "not waiting"
  print("went on " .. stopped)
  Interpreter:ToString(1)
  return true
end
LUA
  printf '%s\n3\n' "$PWD/Scripts/Main.lua" > breakpoints.txt
  start_debugger connect stall:60000
  run_bounded 40 +debuggerhostname 127.0.0.1 +debuggerport "$PORT" +breakpointsfile breakpoints.txt
  expect_status 1
  expect_line "Successfully connected to debugger."
  expect_line "left	false"
  expect_line "flag kept	true"
  expect_line "went on not waiting"
  expect_line "Error: Lua index 1 is not a string."
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
