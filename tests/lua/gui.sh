#!/usr/bin/env bash
# The starter's widget scripts driven by the real orvane executable: every
# widget kind draws on a GUI without a script error, and synthesized mouse and
# key events reach the widgets, which answer with the widget events.
# Usage: gui.sh <orvane executable> <source root> <case>
WORK_TAG=gui
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

# Windows need an X display (scripts/test starts a virtual one); without one
# the case is skipped (ctest reads exit code 77 as skipped).
[ -n "${DISPLAY:-}" ] || { echo "skipped ($CASE): no X display"; exit 77; }

mkdir -p Scripts/GUI Fonts
cp "$SOURCE_ROOT"/starter/Scripts/GUI/*.lua Scripts/GUI/
cp -r "$SOURCE_ROOT/starter/Shaders" Shaders
# The GUI's font, under the name the GUI loads.
FONT=/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf
[ -f "$FONT" ] && cp "$FONT" Fonts/Arial.ttf

# Shared by the cases: a GUI on a window or on a graphics context, and the
# helpers that feed it events and read what the widgets emitted.
cat > Scripts/GUITest.lua <<'LUA'
function MakeGUI(host)
  window = Window:Create("gui", 0, 0, 480, 360, Window.Titlebar)
  if host == "window" then
    gui = GUI:Create(window)
  else
    context = Context:Create(window)
    gui = GUI:Create(context)
  end
  gui:SetScale(1)
  base = gui:GetBase()
  EventQueue:Flush()
end

-- A point inside a widget, in surface pixels (the middle unless given).
function PointIn(widget, dx, dy)
  local position = widget:GetPosition(true)
  local size = widget:GetSize(true)
  return position.x + (dx or math.floor(size.x / 2)), position.y + (dy or math.floor(size.y / 2))
end

function Click(widget, dx, dy)
  local x, y = PointIn(widget, dx, dy)
  gui:ProcessEvent(Event.MouseMove, 0, x, y, 0, 0)
  gui:ProcessEvent(Event.MouseDown, Mouse.Left, x, y, 0, 0)
  gui:ProcessEvent(Event.MouseUp, Mouse.Left, x, y, 0, 0)
end

function Press(code)
  gui:ProcessEvent(Event.KeyDown, code, 0, 0, 0, 0)
  gui:ProcessEvent(Event.KeyUp, code, 0, 0, 0, 0)
end

function Type(text)
  for i = 1, #text do gui:ProcessEvent(Event.KeyChar, text:byte(i), 0, 0, 0, 0) end
end

-- The widget events queued since the last call, as "Kind:data" words naming
-- the source through the table given.
function Events(names)
  local words = {}
  while EventQueue:Peek() do
    local event = EventQueue:Wait()
    local kind = ({[Event.WidgetAction] = "Action", [Event.WidgetSelect] = "Select",
      [Event.WidgetOpen] = "Open", [Event.WidgetClose] = "Close"})[event.id]
    if kind ~= nil then
      local name = "?"
      for key, widget in pairs(names) do
        if event.source == widget then name = key end
      end
      local extra = ""
      for key, widget in pairs(names) do
        if event.extra ~= nil and event.extra == widget then extra = "/"..key end
      end
      words[#words + 1] = name.."."..kind..":"..event.data..extra
    end
  end
  return table.concat(words, " ")
end

function Frame()
  gui:Redraw(0, 0, 480, 360)
  if context ~= nil then context:Sync(false) end
  window:Closed()
end
LUA

case "$CASE" in
widgets_context|widgets_window)
  # One widget of each kind, with items, nodes, state and a disabled one,
  # drawn in full and with the focus passed around.
  main_lua <<LUA
import("Scripts/GUITest.lua")
MakeGUI("${CASE#widgets_}")
local made = {}
local function add(name, widget) made[#made + 1] = {name, widget} return widget end
local panel = add("Panel", Widget:Panel(4, 4, 472, 352, base, 1))
add("Label", Widget:Label("Label", 8, 8, 120, 20, panel, Text.Center))
add("Button", Widget:Button("Button", 8, 32, 100, 26, panel))
local check = add("Button", Widget:Button("Check", 116, 32, 100, 26, panel, 1))
check:SetState(Widget.SelectedState)
add("TextField", Widget:TextField("text", 8, 64, 200, 24, panel, 1))
local slider = add("Slider", Widget:Slider(8, 94, 200, 20, panel))
slider:SetSliderValue(5)
add("Slider", Widget:Slider(440, 8, 20, 120, panel, 1))
local progress = add("ProgressBar", Widget:ProgressBar(8, 120, 200, 16, panel, 1))
progress:SetProgress(0.5)
local combo = add("ComboBox", Widget:ComboBox(8, 142, 200, 24, panel))
combo:AddItem("one") combo:AddItem("two") combo:SelectItem(1)
local tabber = add("Tabber", Widget:Tabber(220, 8, 210, 160, panel))
tabber:AddItem("First") tabber:AddItem("Second")
local area = add("TextArea", Widget:TextArea(8, 172, 200, 80, panel))
area:SetText("line one\nline two")
area:AddText("\nline three")
local tree = add("TreeView", Widget:TreeView(220, 172, 210, 120, panel))
local node = add("TreeViewNode", Widget:TreeViewNode(0, 0, 10, 10, tree))
node:SetText("node")
add("TreeViewNode", Widget:TreeViewNode(0, 0, 10, 10, node)):SetText("leaf")
node:Collapse()
node:Expand()
local disabled = add("Button", Widget:Button("Off", 8, 260, 100, 26, panel))
disabled:Disable()
local kinds = {}
for _, entry in ipairs(made) do
  local expected = "/Scripts/GUI/"..entry[1]..".lua"
  if entry[2]:GetScript():sub(-#expected) ~= expected then print("wrong script "..entry[2]:GetScript().." for "..entry[1]) end
  kinds[entry[1]] = true
end
local count = 0
for _ in pairs(kinds) do count = count + 1 end
print("kinds", count)
for _ = 1, 3 do Frame() end
for _, entry in ipairs(made) do
  gui:SetFocus(entry[2])
  Frame()
end
-- The open list of the combo box draws on top.
Click(combo)
Frame()
print("focus", gui:GetFocus() == combo)
print("node", node:GetPosition(true).y == tree:GetPosition(true).y + 1, node:GetSize().y > 20)
print("drawn")
-- Destroying the panel with the combo box open, then the whole GUI.
panel:Release()
Frame()
gui:Release()
print("released", (pcall(combo.GetText, combo)))
LUA
  run
  expect_status 0
  expect_line "kinds	11"
  expect_line "focus	true"
  expect_line "node	true	true"
  expect_line "drawn"
  expect_line "released	false"
  expect_no_match "^(Lua )?Error|^wrong script"
  ;;
click)
  # Clicks and keys on buttons: an action only for a release over the button,
  # check boxes flip, radio buttons clear their neighbours, Enter presses the
  # OK button and Escape the Cancel button.
  main_lua <<'LUA'
import("Scripts/GUITest.lua")
MakeGUI("context")
local w = {}
w.push = Widget:Button("Push", 10, 10, 100, 30, base)
w.check = Widget:Button("Check", 10, 50, 100, 30, base, 1)
w.radioa = Widget:Button("A", 10, 90, 100, 30, base, 2)
w.radiob = Widget:Button("B", 120, 90, 100, 30, base, 2)
w.ok = Widget:Button("OK", 10, 130, 100, 30, base, 8)
w.cancel = Widget:Button("Cancel", 120, 130, 100, 30, base, 16)
w.label = Widget:Label("label", 10, 170, 100, 20, base)
Click(w.push)
print("push", Events(w))
-- Pressed on the button, released elsewhere: no action.
local x, y = PointIn(w.push)
gui:ProcessEvent(Event.MouseDown, Mouse.Left, x, y, 0, 0)
gui:ProcessEvent(Event.MouseMove, 0, 300, 300, 0, 0)
gui:ProcessEvent(Event.MouseMove, 0, 301, 300, 0, 0)
gui:ProcessEvent(Event.MouseUp, Mouse.Left, 301, 300, 0, 0)
print("dragged off", "["..Events(w).."]")
-- The right button does not press it.
gui:ProcessEvent(Event.MouseDown, 2, x, y, 0, 0)
gui:ProcessEvent(Event.MouseUp, 2, x, y, 0, 0)
print("right button", "["..Events(w).."]")
Click(w.check)
print("check", Events(w), w.check:GetState())
Click(w.check)
print("uncheck", Events(w), w.check:GetState())
Click(w.radioa)
Click(w.radiob)
print("radio", Events(w), w.radioa:GetState(), w.radiob:GetState())
gui:SetFocus(w.label)
Press(Key.Enter)
Press(Key.Escape)
print("keys", Events(w))
gui:SetFocus(w.push)
Press(Key.Space)
print("space", Events(w))
w.push:Disable()
Click(w.push)
print("disabled", "["..Events(w).."]")
Frame()
LUA
  run
  expect_status 0
  expect_line "push	push.Action:0"
  expect_line "dragged off	[]"
  expect_line "right button	[]"
  expect_line "check	check.Action:1	16"
  expect_line "uncheck	check.Action:0	0"
  expect_line "radio	radioa.Action:1 radiob.Action:1	0	16"
  expect_line "keys	ok.Action:0 cancel.Action:0"
  expect_line "space	push.Action:0"
  expect_line "disabled	[]"
  expect_no_match "^(Lua )?Error"
  ;;
typing)
  # Typing into a text field, editing keys, a click that places the caret, and
  # the slider, combo box, tabber and tree answering the mouse and keys.
  main_lua <<'LUA'
import("Scripts/GUITest.lua")
MakeGUI("context")
local w = {}
w.field = Widget:TextField("", 10, 10, 200, 26, base)
w.other = Widget:TextField("", 10, 46, 200, 26, base)
Click(w.field)
Type("Helo")
Press(Key.Left)
Type("l")
print("typed", w.field:GetText(), Events(w))
Press(Key.End)
Press(Key.BackSpace)
Press(Key.Home)
Press(Key.Delete)
print("edited", w.field:GetText())
gui:ProcessEvent(Event.KeyDown, Key.Shift, 0, 0, 0, 0)
Press(Key.End)
gui:ProcessEvent(Event.KeyUp, Key.Shift, 0, 0, 0, 0)
Type("X")
print("replaced", w.field:GetText())
Events(w)
Press(Key.Enter)
print("enter", Events(w))
-- A click on the left edge puts the caret before the text.
Click(w.field, 1)
Type(">")
print("caret", w.field:GetText())
Click(w.other)
Type("B")
print("focus moved", w.field:GetText(), w.other:GetText())
w.field:SetText("new")
Click(w.field)
Press(Key.End)
Type("!")
print("after SetText", w.field:GetText())
-- Under a disabled parent the field keeps the focus but takes no keys.
base:Disable()
Type("?")
Press(Key.BackSpace)
print("disabled", w.field:GetText(), gui:GetFocus() == w.field)
base:Enable()
Events(w)

w.slider = Widget:Slider(10, 90, 200, 20, base)
w.slider:SetRange(0, 10)
Click(w.slider, 199)
print("slider end", w.slider:GetSliderValue(), Events(w))
Click(w.slider, 0)
print("slider start", w.slider:GetSliderValue(), Events(w))
Press(Key.Right)
print("slider key", w.slider:GetSliderValue(), Events(w))
gui:ProcessEvent(Event.MouseWheel, 3, 0, 0, 0, 0)
print("slider wheel", w.slider:GetSliderValue())
Events(w)

w.combo = Widget:ComboBox(10, 120, 200, 24, base)
for _, name in ipairs({"red", "green", "blue"}) do w.combo:AddItem(name) end
Click(w.combo)
local list = base:GetChild(base:CountChildren() - 1)
print("list open", list:Hidden(), list:GetPosition(true).y >= 144)
local rows = list:GetSize(true).y / 3
Click(list, 10, math.floor(rows * 2.5))
print("combo", w.combo:GetSelectedItem(), list:Hidden(), Events(w))
gui:SetFocus(w.combo)
Press(Key.Up)
print("combo key", w.combo:GetSelectedItem(), Events(w))
-- Inside a panel, over a button made after the box, the list takes the click.
w.panel = Widget:Panel(10, 250, 200, 100, base)
w.inner = Widget:ComboBox(0, 0, 200, 24, w.panel)
w.inner:AddItem("a")
w.inner:AddItem("b")
w.under = Widget:Button("under", 0, 26, 200, 70, w.panel)
Click(w.inner)
list = base:GetChild(base:CountChildren() - 1)
Click(list, 10, math.floor(list:GetSize(true).y * 3 / 4))
print("over a button", w.inner:GetSelectedItem(), Events(w))
-- A box whose script goes while its list is open hides the list.
Click(w.combo)
local open = base:GetChild(base:CountChildren() - 1)
local shown = open:Hidden()
w.combo:SetScript("")
print("list gone", shown, open:Hidden())

w.tabs = Widget:Tabber(220, 10, 200, 100, base)
w.tabs:AddItem("One")
w.tabs:AddItem("Two")
print("tab first", w.tabs:GetSelectedItem())
Click(w.tabs, gui:GetTextWidth("One") + 30, 5)
print("tab", w.tabs:GetSelectedItem(), Events(w))

w.tree = Widget:TreeView(220, 120, 200, 120, base)
w.node = Widget:TreeViewNode(0, 0, 1, 1, w.tree)
w.node:SetText("node")
w.leaf = Widget:TreeViewNode(0, 0, 1, 1, w.node)
w.leaf:SetText("leaf")
Click(w.node, 30, 4)
Click(w.node, 4, 4)
Click(w.node, 4, 4)
print("tree", Events(w))
Click(w.leaf, 30, 4)
print("leaf", Events(w))

w.area = Widget:TextArea(220, 250, 200, 100, base)
Click(w.area)
Type("ab")
Press(Key.Enter)
Type("c")
Press(Key.Home)
Type("X")
print("area", (w.area:GetText():gsub("\n", "|")))
Press(Key.Home)
Press(Key.BackSpace)
print("joined", w.area:GetText())
Frame()
LUA
  run
  expect_status 0
  expect_line "typed	Hello	field.Action:0 field.Action:0 field.Action:0 field.Action:0 field.Action:0"
  expect_line "edited	ell"
  expect_line "replaced	X"
  expect_line "enter	field.Action:1"
  expect_line "caret	>X"
  expect_line "focus moved	>X	B"
  expect_line "after SetText	new!"
  expect_line "disabled	new!	true"
  expect_line "slider end	10	slider.Action:10"
  expect_line "slider start	0	slider.Action:0"
  expect_line "slider key	1	slider.Action:1"
  expect_line "slider wheel	4"
  expect_line "list open	false	true"
  expect_line "combo	2	true	combo.Action:2"
  expect_line "combo key	1	combo.Action:1"
  expect_line "list gone	false	true"
  expect_line "over a button	1	inner.Action:1"
  expect_line "tab first	0"
  expect_line "tab	1	tabs.Action:1"
  expect_line "tree	tree.Select:0/node node.Close:0 node.Open:0"
  expect_line "leaf	tree.Select:0/leaf"
  expect_line "area	ab|Xc"
  expect_line "joined	abXc"
  expect_no_match "^(Lua )?Error"
  ;;
farewell)
  # A widget's Delete hook runs on the whole widget, before it leaves its
  # parent, and nothing it does brings the widget back: no child, script,
  # focus or hover. A widget released inside a deferred-deletion section is
  # out of reach of the GUI until it goes.
  cat > Scripts/Farewell.lua <<'LUA'
function Script:Delete()
  local w = self.widget
  local x, y = PointIn(w)
  print("farewell", w:GetParent() == base, w:CountChildren(), w:GetText())
  print("adopt", Widget:Create(0, 0, 5, 5, w), (Widget:Button("b", 0, 0, 5, 5, w)))
  gui:SetFocus(w)
  gui:ProcessEvent(Event.MouseMove, 0, x, y, 0, 0)
  gui:ProcessEvent(Event.MouseDown, Mouse.Left, x, y, 0, 0)
  print("focus", gui:GetFocus() == w, gui:GetHoveredWidget() == w)
  print("script", (w:SetScript("Scripts/Farewell.lua")))
  gui:Redraw(0, 0, 480, 360)
  if dropgui then
    local g = gui
    gui = nil
    g:Release()
    System:CollectGarbage()
  end
end
LUA
  main_lua <<'LUA'
import("Scripts/GUITest.lua")
MakeGUI("context")
local w = Widget:Panel(10, 10, 100, 40, base)
w:SetText("bye")
local child = Widget:Create(0, 0, 10, 10, w)
w:SetScript("Scripts/Farewell.lua")
w:Release()
print("gone", (pcall(w.GetText, w)), (pcall(child.GetText, child)), gui:GetFocus() == base)

local dying = Widget:Button("dying", 10, 60, 100, 40, base)
local x, y = PointIn(dying)
System:GCSuspend()
dying:Release()
gui:ProcessEvent(Event.MouseMove, 0, x, y, 0, 0)
gui:ProcessEvent(Event.MouseDown, Mouse.Left, x, y, 0, 0)
gui:SetFocus(dying)
print("section", gui:GetFocus() == dying, gui:GetHoveredWidget() == dying)
Frame()
System:GCResume()
print("after section", (pcall(dying.GetText, dying)))

-- A GUI released inside a section takes no more events, blinks or focus
-- until it goes.
local other = GUI:Create(context)
local button = Widget:Button("b", 10, 10, 50, 20, other:GetBase())
other:SetFocus(button)
System:GCSuspend()
other:Release()
other:ProcessEvent(Event.MouseDown, Mouse.Left, 20, 20, 0, 0)
other:SetFocus(nil)
Time:Step(1)
window:Closed()
System:GCResume()
print("gui section", (pcall(other.GetScale, other)))

-- The hook that also lets the GUI go.
dropgui = true
w = Widget:Panel(10, 10, 100, 40, base)
w:SetText("bye")
w:SetScript("Scripts/Farewell.lua")
w:Release()
print("gui gone", gui == nil, (pcall(base.GetText, base)))
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "farewell	true	1	bye"
    expect_line "adopt	nil	nil"
    expect_line "Error: A widget that is being deleted cannot take children."
    expect_line "focus	false	false"
    expect_line "script	false"
    expect_line "gone	false	false	true"
    expect_line "section	false	false"
    expect_line "after section	false"
    expect_line "gui section	false"
    expect_line "gui gone	true	false"
    ! grep -E "^(Lua )?Error" "$OUTPUT" | grep -vqxF "Error: A widget that is being deleted cannot take children." ||
      fail "an unexpected error"
    expect_no_match "ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  done
  ;;
replaced_script)
  # A script's Delete that sets a script on its widget while that script is
  # being replaced or removed, or that lets the widget go: the farewell runs
  # once, its call is refused, and the script asked for by the outer call is
  # the one that stays (none when the widget went).
  write_farewell_scripts widget
  main_lua <<'LUA'
import("Scripts/GUITest.lua")
MakeGUI("context")
local notes = {}
function note(text) notes[#notes + 1] = text end
for _, c in ipairs({{"replace", "Scripts/New.lua"}, {"remove", ""}, {"let go", "Scripts/New.lua"}}) do
  notes = {}
  letgo = c[1] == "let go"
  local w = Widget:Create(10, 10, 100, 40, base)
  w:SetScript("Scripts/Old.lua")
  local result = w:SetScript(c[2])
  local script = letgo and "gone" or w:GetScript():match("[^/]*$")
  print(c[1], result, script, table.concat(notes, ","))
  if not letgo then w:Release() end
end
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    expect_line "replace	true	New.lua	start old,delete old,inner false,start New"
    expect_line "remove	true		start old,delete old,inner false"
    expect_line "let go	false	gone	start old,delete old,inner false"
    expect_no_match "^(Lua )?Error|ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  done
  ;;
released_in_hooks)
  # The worst widget script: from one of its functions it releases its widget
  # and the GUI and collects the garbage. The engine call that ran it finishes
  # on what it still holds; both are gone afterwards.
  cat > Scripts/Dropper.lua <<'LUA'
for _, name in ipairs({"SetStyle", "SetText", "AddText", "AddItem", "SelectItem", "Draw", "Resize",
  "Collapse", "MouseEnter", "MouseMove", "MouseDown", "MouseUp", "LoseFocus", "GainFocus", "KeyDown", "OK",
  "CursorBlink"}) do
  Script[name] = function(self)
    if wanted ~= name or gui == nil then return end
    local g = gui
    gui = nil
    self.widget:Release()
    g:Release()
    System:CollectGarbage()
  end
end
LUA
  main_lua <<'LUA'
import("Scripts/GUITest.lua")
window = Window:Create("gui", 0, 0, 240, 160, Window.Titlebar)
context = Context:Create(window)
local function at(w) return PointIn(w) end
local steps = {
  {"SetStyle", function(w) end},
  {"SetText", function(w) w:SetText("x") end},
  {"AddText", function(w) w:AddText("x") end},
  {"AddItem", function(w) w:AddItem("a") end},
  {"SelectItem", function(w) w:AddItem("a") w:SelectItem(0) end},
  {"Draw", function(w, g) g:Redraw(0, 0, 240, 160) end},
  {"Resize", function(w, g) w:SetAlignment(1, 1, 1, 1) g:GetBase():SetLayout(0, 0, 200, 150) end},
  {"Collapse", function(w) w:Collapse() end},
  {"MouseEnter", function(w, g) local x, y = at(w) g:ProcessEvent(Event.MouseMove, 0, x, y, 0, 0) end},
  {"MouseMove", function(w, g) local x, y = at(w) g:ProcessEvent(Event.MouseMove, 0, x, y, 0, 0)
    g:ProcessEvent(Event.MouseMove, 0, x + 1, y, 0, 0) end},
  {"MouseDown", function(w, g) local x, y = at(w) g:ProcessEvent(Event.MouseDown, Mouse.Left, x, y, 0, 0) end},
  {"MouseUp", function(w, g) g:SetFocus(w) g:ProcessEvent(Event.MouseUp, Mouse.Left, 0, 0, 0, 0) end},
  {"LoseFocus", function(w, g) g:SetFocus(w) g:SetFocus(nil) end},
  {"GainFocus", function(w, g) g:SetFocus(w) end},
  {"KeyDown", function(w, g) g:SetFocus(w) g:ProcessEvent(Event.KeyDown, Key.Enter, 0, 0, 0, 0) end},
  {"OK", function(w, g) g:ProcessEvent(Event.KeyDown, Key.Enter, 0, 0, 0, 0) end},
  {"CursorBlink", function(w, g) g:SetFocus(w) Time:Step(1) window:Closed() end},
}
for _, step in ipairs(steps) do
  wanted = step[1] == "SetStyle" and "SetStyle" or nil
  gui = GUI:Create(context)
  local g = gui
  local w = Widget:Create(10, 10, 100, 40, g:GetBase())
  w:SetScript("Scripts/Dropper.lua")
  wanted = step[1]
  if gui ~= nil then step[2](w, g) end
  print(step[1], gui == nil, (pcall(w.GetText, w)), (pcall(g.GetScale, g)))
  if gui ~= nil then w:Release() gui:Release() gui = nil end
end
LUA
  for mode in "" -sandbox; do
    run $mode
    expect_status 0
    for hook in SetStyle SetText AddText AddItem SelectItem Draw Resize Collapse MouseEnter MouseMove \
      MouseDown MouseUp LoseFocus GainFocus KeyDown OK CursorBlink; do
      expect_line "$hook	true	false	false"
    done
    expect_no_match "^(Lua )?Error|ERROR: (Address|Leak|Undefined)Sanitizer|runtime error"
  done
  ;;
*)
  echo "unknown case $CASE"
  exit 2
  ;;
esac
echo "passed: $CASE"
