#!/usr/bin/env bash
# A game run with analytics pointed at a stand-in service on the loopback: what
# the service receives must be the session's start, the script's events and the
# session's end (sent at process exit), each valid JSON, signed with the secret
# key as an independent HMAC computation (the openssl tool) says.
# Usage: analytics.sh <orvane executable> <source root> <case>; the stand-in
# service is the program named by ORVANE_COLLECTOR.
WORK_TAG=analytics
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

SETTINGS="$XDG_DATA_HOME/$(basename "$ORVANE")/$(basename "$ORVANE").cfg"
COLLECTED="$WORK/collected"
mkdir -p "$COLLECTED"
COLLECTOR_PID=""

fail_details() { for f in "$COLLECTED"/*.body; do [ -e "$f" ] && { echo "-- $f"; cat "$f"; echo; }; done; }

start_collector() {
  rm -f "$COLLECTED"/*
  "$ORVANE_COLLECTOR" "$COLLECTED" &
  COLLECTOR_PID=$!
  for _ in $(seq 200); do
    [ -s "$COLLECTED/port" ] && return 0
    sleep 0.05
  done
  fail "the collector did not start"
}

# Ends the collector, which then writes what it received.
stop_collector() {
  kill -TERM "$COLLECTOR_PID" 2>/dev/null
  wait "$COLLECTOR_PID"
  COLLECTOR_PID=""
}

cleanup() {
  [ -n "$COLLECTOR_PID" ] && kill -TERM "$COLLECTOR_PID" 2>/dev/null && wait "$COLLECTOR_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT

# The routes of the requests in arrival order, joined by blanks.
routes() {
  local n=1 out=""
  while [ -e "$COLLECTED/$n.route" ]; do
    out="$out $(cat "$COLLECTED/$n.route")"
    n=$((n + 1))
  done
  echo "${out# }"
}

# signature_of <body file> <key>: base64 of the HMAC-SHA256 of the body.
signature_of() { openssl dgst -sha256 -hmac "$2" -binary < "$1" | base64; }

case "$CASE" in
session)
  start_collector
  main_lua <<'LUA'
print("keys", Analytics:SetKeys("lua-game", "lua-secret"))
print("enable", Analytics:Enable())
print("design", Analytics:SendGenericEvent('level "one"\nstart', 2.5))
print("progress", Analytics:SendProgressEvent("Complete", "world1", 10, 1))
print("error", Analytics:SendErrorEvent("error", 'a "quote", a \\ and\na new line'))
function App:Start() return true end
function App:Loop() return false end
LUA
  run +analyticshost "http://127.0.0.1:$(cat "$COLLECTED/port")"
  stop_collector
  expect_status 0
  expect_line "keys	lua-game	lua-secret"
  expect_line "enable	true"
  expect_line "design	true	level \"one\""
  expect_line "progress	true	Complete	world1"
  expect_line "error	true	error	a \"quote\", a \\ and"
  expect_no_match "^Error|^Warning: analytics"
  [ "$(routes)" = "init events events events events events" ] || fail "requests: $(routes)"
  for body in "$COLLECTED"/*.body; do
    n="$(basename "$body" .body)"
    [ "$(cat "$COLLECTED/$n.json")" = valid ] || fail "request $n is not valid JSON"
    [ "$(cat "$COLLECTED/$n.type")" = application/json ] || fail "request $n has type $(cat "$COLLECTED/$n.type")"
    [ "$(cat "$COLLECTED/$n.signature")" = "$(signature_of "$body" lua-secret)" ] || fail "request $n: wrong signature"
  done
  grep -qF '"category": "user"' "$COLLECTED/2.body" || fail "no session start"
  grep -qF '"event_id": "level \"one\"\nstart", "value": 2.5' "$COLLECTED/3.body" || fail "design event"
  grep -qF '"event_id": "Complete:world1", "score": 10, "attempt_num": 1' "$COLLECTED/4.body" || fail "progress event"
  grep -qF '"message": "a \"quote\", a \\ and\na new line"' "$COLLECTED/5.body" || fail "error event"
  grep -qF '"category": "session_end"' "$COLLECTED/6.body" || fail "the last request is not the session end"
  # The user id is a UUID kept in the settings, the same in every event.
  userid="$(grep -oE '^userid=[0-9a-f-]{36}' "$SETTINGS" | cut -d= -f2)"
  [ -n "$userid" ] || fail "no userid in the settings"
  [ "$(grep -lF "\"user_id\": \"$userid\"" "$COLLECTED"/*.body | wc -l)" -eq 5 ] || fail "events without the stored user id"
  grep -qF '"session_num": 0' "$COLLECTED/2.body" || fail "first run is not session 0"
  ;;
stats_off)
  start_collector
  main_lua <<'LUA'
print("enable", Analytics:Enable())
print("design", Analytics:SendGenericEvent("x"))
print("disable", Analytics:Disable())
LUA
  run +analyticshost "http://127.0.0.1:$(cat "$COLLECTED/port")" +stats 0
  stop_collector
  expect_status 0
  expect_line "enable	false"
  expect_line "design	false	x"
  expect_line "disable	true"
  [ -z "$(routes)" ] || fail "sent with stats off: $(routes)"
  # The plain switch is the value 1: analytics stays on.
  start_collector
  run +analyticshost "http://127.0.0.1:$(cat "$COLLECTED/port")" -stats
  stop_collector
  expect_line "enable	true"
  expect_line "disable	true"
  [ "$(routes)" = "init events events events" ] || fail "requests with -stats: $(routes)"
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
