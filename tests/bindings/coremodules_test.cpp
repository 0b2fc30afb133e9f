/*
 * Evaluates Lua expressions against the engine's core script modules, from strings and files to
 * streams, components and network drivers, and compares the joined results with expected text.
 * Check takes the rows, Eval turns an expression list into a chunk, and Run executes statements
 * and gives back an error text, empty on success. Lua globals such as s, x and lamp live on
 * between the calls of a test, so later rows build on earlier ones. Printed reports are caught
 * from standard output, and calls that end the process run in exit tests.
 */
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bindings/scriptreferences.h"
#include "core/system.h"
#include "drivers/enet/enetnetworkdriver.h"
#include "network/networkdriver.h"
#include "filesystem/filesystem.h"
#include "scripting/component.h"
#include "scripting/connection.h"
#include "scripting/interpreter.h"
#include "scriptapifixture.h"

using namespace Orvane;

// Rows here are expression lists, not chunks, because Eval puts the return in front. Whatever
// needs statements goes through Run or is wrapped in a function called on the spot, as the
// ReadFile row of the file system test does.
class CoreModulesTest : public ScriptApiFixture
{
protected:
    CoreModulesTest() : ScriptApiFixture("orvane_modules") {}

    // Evaluates the expression list once and joins the results' tostring with ",".
    std::string Eval(const std::string& expression) override { return EvalChunk("return " + expression); }
};

// A function that takes text returns its own result first and then its text arguments, so 'banana'
// and 'na' follow the position 2. A nil text counts as empty and comes back as an empty string,
// and a number is accepted as its digits.
TEST_F(CoreModulesTest, StringFunctionsReturnTheirTextsBack)
{
    // Positions count from 0 and -1 means not found. Replace does not search its own output, so
    // three a's become six. Asc reads a signed byte, 195 - 256 = -61, and Chr keeps the low byte,
    // 321 - 256 = 65, which is 'A'. Text ends at the first zero byte: 'a\0b' has length 1, and
    // Chr(0) and the XOR of equal strings come out empty. Int knows the hexadecimal prefix in
    // lower case, so '0X1F' stops after the 0.
    Check({
        {"String:Find('banana', 'na')", "2,banana,na"},
        {"String:Find('banana', 'x')", "-1,banana,x"},
        {"String:Left('abc', 5)", "abc,abc"},
        {"String:Left('abc', 0)", ",abc"},
        {"String:Right('abcdef', 2)", "ef,abcdef"},
        {"String:Right('abc', -1)", ",abc"},
        {"String:Mid('abcdef', 2, 3)", "cde,abcdef"},
        {"String:Mid('abcdef', 4, 10)", "ef,abcdef"},
        {"String:Mid('abcdef', 6, 1)", ",abcdef"},
        {"String:Replace('aaa', 'a', 'aa')", "aaaaaa,aaa,a,aa"},
        {"String:Asc('\\195x')", "-61,\xC3x"},
        {"String:Asc('')", "0,"},
        {"String:Chr(65)", "A"},
        {"String:Chr(321)", "A"},
        {"#String:Chr(0)", "0"},
        {"String:Int('0x1F')", "31,0x1F"},
        {"String:Int('0X1F')", "0,0X1F"},
        {"String:Int('  42abc')", "42,  42abc"},
        {"String:Float('2.5e1')", "25,2.5e1"},
        {"String:Trim(' \\t x y\\r\\n')", "x y, \t x y\r\n"},
        {"String:Upper('abc\\195')", "ABC\xC3,abc\xC3"},
        {"String:XOR('ab', 'ab')", ",ab,ab"},
        {"String:Length(nil)", "0,"},
        {"String:Length(123)", "3,123"},
        {"String:Length('a\\0b')", "1,a"},
    });
}

TEST_F(CoreModulesTest, StaticFunctionsRefuseAMissingClassTable)
{
    // A colon call passes the class table as argument #1; these dot calls leave it out or follow
    // it with wrong arguments. '[no object]' as the found type means an argument is missing, and
    // as the expected type it means one too many was given, as with GetDir and 1.
    Check({
        {"pcall(String.Left, 'abc', 1)",
         "false,error in function 'Left'.\n     argument #1 is 'string'; 'String' expected.\n"},
        {"pcall(String.Left, String, 'abc')",
         "false,error in function 'Left'.\n     argument #3 is '[no object]'; 'number' expected.\n"},
        {"pcall(Time.GetCurrent)",
         "false,error in function 'GetCurrent'.\n     argument #1 is '[no object]'; 'Time' expected.\n"},
        {"pcall(Time.Delay, Time)",
         "false,error in function 'Delay'.\n     argument #2 is '[no object]'; 'number' expected.\n"},
        {"pcall(FileSystem.StripDir, FileSystem)",
         "false,error in function 'StripDir'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
        {"pcall(FileSystem.GetDir, FileSystem, 1)",
         "false,error in function 'GetDir'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
    });
}

TEST_F(CoreModulesTest, TimeModule)
{
    // Clock readings differ from run to run, so just their type is checked. Pause is followed by
    // Resume, so the clock is not left paused for later tests.
    Check({
        {"Time:UPS()", "60"},
        {"type(Time:GetCurrent())", "number"},
        {"type(Time:Millisecs())", "number"},
        {"Time:Delay(1.9)", ""},
        {"Time:Pause()", ""},
        {"Time:Resume()", ""},
        {"type(Time:GetSpeed())", "number"},
    });
}

TEST_F(CoreModulesTest, SystemModule)
{
    // GetProperty returns the value and then the key, and the fallback stands in for a missing
    // value. Storing an empty string has the same effect as having no value: the last read of
    // s3.key gives 'gone'.
    Check({
        {"System:GetProperty('s3.nothing')", ",s3.nothing"},
        {"System:GetProperty('s3.nothing', 'fallback')", "fallback,s3.nothing"},
        {"System:SetProperty('s3.key', 'value')", "s3.key,value"},
        {"System:GetProperty('s3.key')", "value,s3.key"},
        {"System:SetProperty('s3.key', '')", "s3.key,"},
        {"System:GetProperty('s3.key', 'gone')", "gone,s3.key"},
        {"System:GetPlatformName()", "Linux"},
        {"System:Print('hello')", ""},
        {"System:Print(12)", ""},
        {"type(System:GetMemoryUsage())", "number"},
        {"type(System:CountGraphicsModes())", "number"},
        {"System.IgnoreOpenGLErrors", "false"},
        {"pcall(System.Print, System)",
         "false,error in function 'Print'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
        {"pcall(System.Print, System, {})",
         "false,error in function 'Print'.\n     argument #2 is 'table'; 'string' expected.\n"},
        {"pcall(System.Print, System, 'a', 'b')",
         "false,error in function 'Print'.\n     argument #3 is 'string'; '[no object]' expected.\n"},
    });

    // AppName is a static of the engine and outlives this test, so it is saved here and put back
    // at the end.
    std::string name = System::AppName;
    EXPECT_EQ(Run("System.AppName = 'Renamed' System.IgnoreOpenGLErrors = nil"), "");
    EXPECT_EQ(System::AppName, "Renamed");
    EXPECT_EQ(Eval("System.AppName"), "Renamed");
    EXPECT_FALSE(System::IgnoreOpenGLErrors);
    // A boolean variable takes nil as false, as above, but refuses a number, although Lua itself
    // would treat 1 as true.
    EXPECT_EQ(Run("System.IgnoreOpenGLErrors = 1"),
              "invalid type in variable assignment.\n     value is 'number'; 'boolean' expected.\n");
    System::AppName = name;
}

TEST_F(CoreModulesTest, SystemPrintPicksTheFormByArgument)
{
    testing::internal::CaptureStdout();
    // Print chooses its form by the argument's type: numbers are written with up to 14 digits, nil
    // as a null address, and booleans as words.
    EXPECT_EQ(Run("System:Print(12) System:Print(1/3) System:Print(nil) System:Print(true)"),
              "");
    std::string printed = testing::internal::GetCapturedStdout();
    // The four lines are searched for as one piece, which also checks their order and that nothing
    // is printed between them.
    EXPECT_NE(printed.find("12\n0.33333333333333\n0x00000000\ntrue\n"), std::string::npos) << printed;
}

TEST_F(CoreModulesTest, FileSystemModule)
{
    std::filesystem::create_directories(folder + "/data");
    Write("data/a.txt", "abc");
    // File types are 0 for nothing, 1 for a file and 2 for a directory, matching the File and Dir
    // constants. CreateDir makes missing parents just when its second argument is true, so the
    // same path fails first and succeeds in the next row; DeleteDir with true then removes the
    // whole tree. GetDir's path depends on the machine, so its results are merely counted.
    Check({
        {"FileSystem:StripExt('a/b.txt')", "a/b,a/b.txt"},
        {"FileSystem:ExtractExt('a/b.txt')", "txt,a/b.txt"},
        {"FileSystem:StripAll('a/b.txt')", "b,a/b.txt"},
        {"FileSystem:StripDir(nil)", ","},
        {"FileSystem:StripDir(12)", "12,12"},
        {"select('#', FileSystem:GetDir())", "1"},
        {"FileSystem.File, FileSystem.Dir", "1,2"},
        {"FileSystem:GetFileType('data')", "2,data"},
        {"FileSystem:GetFileType('data/a.txt', 0)", "1,data/a.txt"},
        {"FileSystem:GetFileType('nothing')", "0,nothing"},
        {"FileSystem:GetFileSize('data/a.txt')", "3,data/a.txt"},
        {"FileSystem:CopyFile('data/a.txt', 'data/b.txt')", "true,data/a.txt,data/b.txt"},
        {"FileSystem:CreateDir('x/y/z')", "false,x/y/z"},
        {"FileSystem:CreateDir('x/y/z', true)", "true,x/y/z"},
        {"FileSystem:DeleteDir('x', true)", "true,x"},
        {"(function() local s = FileSystem:ReadFile('data/a.txt') return tolua.type(s), s:ReadLine(), s:Release() end)()",
         "Stream,abc,0"},
        {"FileSystem:ReadFile('nothing')", "nil,nothing"},
    });
    EXPECT_EQ(Eval("pcall(FileSystem.GetDir)"),
              "false,error in function 'GetDir'.\n     argument #1 is '[no object]'; 'FileSystem' expected.\n");
}

TEST_F(CoreModulesTest, FileSystemWritesAreRefusedInTheSandbox)
{
    // Sandbox mode is set on System itself, not on the fixture. Both results are taken while it is
    // on, and it is switched off before they are compared, so that it does not reach later tests.
    System::SetSandboxMode(true);
    std::string written = Eval("FileSystem:WriteFile('s.txt')");
    std::string created = Eval("FileSystem:CreateFile('s.txt')");
    System::SetSandboxMode(false);
    EXPECT_EQ(written, "nil,s.txt");
    EXPECT_EQ(created, "false,s.txt");
}

TEST_F(CoreModulesTest, StreamReadsAndWritesLittleEndianValues)
{
    ASSERT_EQ(Run("local s = FileSystem:WriteFile('bytes.bin')\n"
                  "written = {s:WriteUChar(300), s:WriteUChar(-1), s:WriteUShort(70000), s:WriteInt(-2),\n"
                  "  s:WriteFloat(0.5), s:WriteDouble(1/3)}\n"
                  "line = s:WriteLine('x') text = s:WriteString('ab\\0cd')\n"
                  "s:WriteInt(-1) s:WriteInt(-1) s:WriteUChar(1)\n"
                  "size = s:GetSize() s:Release()"),
              "");
    // The numeric writes return nothing, so the table holds nils and its length is 0. The string
    // was cut at its zero byte, so 'ab' is what comes back and what was stored.
    EXPECT_EQ(Eval("#written, line, text, size"), "0,x,ab,35");

    // The stream stays open in a global because the rows read on from where the previous one
    // stopped. The helper at seeks first and then calls the given method on it.
    ASSERT_EQ(Run("s = FileSystem:ReadFile('bytes.bin')\n"
                  "function at(position, read, ...) s:Seek(position) return read(s, ...) end"),
              "");
    // Values wrap to their width: 300 - 256 = 44 and 70000 - 65536 = 4464. Eight bytes of 255 at
    // offset 26 give 2^64 - 1, which a Lua number rounds to 2^64. ReadLong leaves the position at
    // 34 with one byte left, so ReadInt returns 0 without moving and EOF is still false; ReadUChar
    // takes that byte, and reading past the end gives 0. A nil buffer makes Read and Write return
    // 0 and leave the position alone.
    Check({
        {"s:ReadUChar(), s:ReadUChar(), s:ReadUShort(), s:ReadInt()", "44,255,4464,-2"},
        {"s:ReadFloat(), s:ReadDouble() == 1/3", "0.5,true"},
        {"s:ReadLine(), s:ReadString(), s:GetPos()", "x,ab,26"},
        {"s:ReadShort(), s:ReadUShort(), s:GetPos()", "-1,65535,30"},
        {"at(26, s.ReadUInt)", "4294967295"},
        {"at(26, s.ReadULong) == 2^64", "true"},
        {"tolua.type(at(26, s.ReadLong))", "int64_t"},
        {"s:ReadInt(), s:GetPos(), s:EOF()", "0,34,false"},
        {"s:ReadUChar(), s:EOF(), s:ReadUChar()", "1,true,0"},
        {"at(23, s.ReadString, 2)", "ab"},
        {"at(0, s.Read, nil, 4), s:Write(nil, 4), s:GetPos()", "0,0,0"},
    });
    EXPECT_EQ(Eval("pcall(Stream.EOF, nil)"), "false,invalid 'self' in function 'EOF'");
    EXPECT_EQ(Eval("pcall(Stream.ReadString, s, 'x')"),
              "false,error in function 'ReadString'.\n     argument #2 is 'string'; 'number' expected.\n");
    // A negative size stops the game with the stream's own message.
    EXPECT_EXIT((dup2(2, 1), Interpreter::ExecuteString("s:Read(nil, -1)")), testing::ExitedWithCode(1),
                "Error: Illegal stream read size\\.");
    // The dup2 call sends standard output to standard error in the child process, as the exit test
    // matches its pattern against standard error.
    EXPECT_EXIT((dup2(2, 1), Interpreter::ExecuteString("s:Write(nil, -4)")), testing::ExitedWithCode(1),
                "Error: Illegal stream write size\\.");
    // The stream had to stay open until here, since both exit tests use it.
    EXPECT_EQ(Run("s:Release() s = nil"), "");
}

TEST_F(CoreModulesTest, DebugModule)
{
    // A passing Assert returns its message, if it was given one. With one argument too many, the
    // report comes from the form without a message, so it names #3, the text, as the surplus one.
    Check({
        {"Debug:Assert(true)", ""},
        {"Debug:Assert(true, 'ok')", "ok"},
        {"Debug:Stop('m')", "m"},
        {"pcall(Debug.Assert, Debug, true, 'ok', 1)",
         "false,error in function 'Assert'.\n     argument #3 is 'string'; '[no object]' expected.\n"},
        {"pcall(Debug.Error, Debug)",
         "false,error in function 'Error'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
    });
    testing::internal::CaptureStdout();
    // With no debugger connected, Stop prints a notice and returns, so the chunk runs to its end
    // and ExecuteString reports success.
    EXPECT_TRUE(Interpreter::ExecuteString("Debug:Stop()"));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Interpreter is not connected to debugger."),
              std::string::npos);
}

TEST_F(CoreModulesTest, DebugErrorEndsTheRun)
{
    // The report is printed; the death test reads standard error.
    EXPECT_EXIT((dup2(2, 1), Interpreter::ExecuteString("Debug:Assert(false)")), testing::ExitedWithCode(1),
                "Assert failed\\.");
    // Error ends the process with code 1 instead of raising a Lua error, so it has to run in a
    // child process as well.
    EXPECT_EXIT((dup2(2, 1), Interpreter::ExecuteString("Debug:Error('Broken.')")), testing::ExitedWithCode(1),
                "Broken\\.");
}

TEST_F(CoreModulesTest, InterpreterWorksOnTheCallersFrame)
{
    // These methods work on the stack of the call itself: it holds one value, the Interpreter
    // table passed as self, which explains the size of 1 and the true from IsTable. EvaluateString
    // checks that the text compiles without running it, so x is still 1 after 'x = 2'.
    Check({
        {"Interpreter:GetStackSize()", "1"},
        {"Interpreter:IsTable()", "true"},
        {"Interpreter:ToObject()", "nil"},
        {"Interpreter:ToNumber(2)", "2"},
        {"Interpreter:ExecuteString('x = 1')", "true,x = 1"},
        {"Interpreter:EvaluateString('x = 2')", "true,x = 2"},
        {"x", "1"},
        {"Interpreter:GetGlobal('x')", "x"},
        {"Interpreter:PushString('a')", "a"},
        {"Interpreter:IsConnected()", "false"},
        {"select('#', Interpreter:Connect())", "1"},
        {"Interpreter:Connect('localhost', 1, 1)", "false,localhost"},
        {"pcall(Interpreter.PushValue, Interpreter)",
         "false,error in function 'PushValue'.\n     argument #2 is '[no object]'; 'number' expected.\n"},
        {"pcall(Interpreter.Connect, Interpreter, {})",
         "false,error in function 'Connect'.\n     argument #2 is 'table'; '[no object]' expected.\n"},
        {"pcall(Interpreter.PushVec3, Interpreter, nil)",
         "false,error in function 'PushVec3'.\n     argument #2 is 'nil'; 'value' expected.\n"},
    });
    testing::internal::CaptureStdout();
    EXPECT_EQ(Eval("Interpreter:EvaluateString('x =')"), "false,x =");
    EXPECT_EQ(Eval("Interpreter:ExecuteFile('nothing.lua')"), "false,nothing.lua");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Lua:"), std::string::npos) << printed;
    // The message holds the full path, which depends on the test's folder, so the expected text is
    // built with RealPath.
    EXPECT_NE(printed.find("Error: Failed to read file \"" + FileSystem::RealPath("nothing.lua") + "\"."),
              std::string::npos)
        << printed;
}

TEST_F(CoreModulesTest, ComponentOutputsFromScripts)
{
    // Switch appends to a global instead of overwriting it, so a second, unwanted call would show
    // as 'onon'.
    Write("Scripts/Lamp.lua",
          "function Script:Switch(value) switched = (switched or '') .. tostring(value) end\n"
          "function Script:Value() return 'on' end\n");
    Component* source = Component::Load("Scripts/Lamp.lua");
    Component* target = Component::Load("Scripts/Lamp.lua");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    // Firing Toggle on source calls Switch on target, with argument 0 taken from what source's
    // Value returns, 'on'.
    source->AddConnection("Toggle", target, "Switch")->SetArgument(source, "Value", 0);
    // PushObject leaves the component on the Lua stack, and SetGlobal then gives that top value
    // its name.
    Interpreter::PushObject(source);
    Interpreter::SetGlobal("lamp");

    Check({
        {"tolua.type(lamp), lamp:GetClass()", "Component,25"},
        {"componenttable[lamp].component == lamp", "true"},
        {"lamp:CallOutputs('Toggle'), switched", "Toggle,on"},
        {"lamp:CallOutputs('Nothing'), switched", "Nothing,on"},
        {"pcall(lamp.CallOutputs, lamp)",
         "false,error in function 'CallOutputs'.\n     argument #2 is '[no object]'; 'string' expected.\n"},
    });
    source->Release();
    target->Release();
    // The global lamp still exists after the release but no longer stands for a live object, so
    // the call is refused at self.
    EXPECT_EQ(Eval("pcall(lamp.CallOutputs, lamp, 'Toggle')"),
              "false,invalid 'self' in function 'CallOutputs'");
}

TEST_F(CoreModulesTest, GraphicsModesComeAsLuaOwnedPairs)
{
    // Even index -1 yields a pair. The collection in the second row frees it, so a mistake in who
    // owns the pair would show up there.
    Check({
        {"tolua.type(System:GetGraphicsMode(-1))", "iVec2"},
        {"collectgarbage()", "0"},
    });
}

TEST_F(CoreModulesTest, AFiredScriptMayReleaseComponents)
{
    // Blow releases its own component in the middle of the call, while the source is still going
    // through its connections.
    Write("Scripts/Fuse.lua",
          "function Script:Blow() blown = (blown or 0) + 1 self.component:Release() end\n"
          "function Script:Count() counted = (counted or 0) + 1 end\n");
    Component* source = Component::Load("Scripts/Fuse.lua");
    Component* fuse = Component::Load("Scripts/Fuse.lua");
    Component* counter = Component::Load("Scripts/Fuse.lua");
    // The fuse is connected twice on purpose. Its first Blow destroys it, so the second connection
    // must not fire: blown ends at 2, one from the fuse and one from the source, not 3.
    source->AddConnection("Go", fuse, "Blow");
    source->AddConnection("Go", fuse, "Blow");
    source->AddConnection("Go", counter, "Count");
    // The source releases itself too, from the last connection it fires.
    source->AddConnection("Go", source, "Blow");
    // The script gives up the references the test hands it.
    Orvane::ScriptReferences::Grant(Interpreter::GetState(), source);
    Orvane::ScriptReferences::Grant(Interpreter::GetState(), fuse);
    // A second reference beside the one from Load; the two Release calls at the end give both
    // back.
    counter->AddRef();

    source->CallOutputs("Go");
    EXPECT_EQ(Eval("blown, counted"), "2,1");
    // The source is gone by now, so its connection must have left the counter's list, or the entry
    // would point at a dead component.
    EXPECT_TRUE(counter->GetIncoming().empty());
    counter->Release();
    counter->Release();
}

TEST_F(CoreModulesTest, NetworkDriverAccessor)
{
    ENetNetworkDriver::Register();
    // The accessor returns the same Lua value for the same driver. SetCurrent accepts an explicit
    // nil, as used below, but refuses a call with no argument.
    Check({
        {"rawequal(NetworkDriver:GetCurrent(), NetworkDriver:GetCurrent())", "true"},
        {"tolua.type(NetworkDriver:GetCurrent())", "NetworkDriver"},
        {"NetworkDriver:GetCurrent():GetName()", ""},
        {"pcall(NetworkDriver.GetCurrent, NetworkDriver, 1)",
         "false,error in function 'GetCurrent'.\n     argument #2 is 'number'; '[no object]' expected.\n"},
        {"pcall(NetworkDriver.SetCurrent, NetworkDriver, Vec3(1))",
         "false,error in function 'SetCurrent'.\n     argument #2 is 'Vec3'; 'NetworkDriver' expected.\n"},
        {"pcall(NetworkDriver.SetCurrent, NetworkDriver)",
         "false,error in function 'SetCurrent'.\n     argument #2 is '[no object]'; 'NetworkDriver' expected.\n"},
    });
    // Cleared, the next GetCurrent makes a new driver; the old one is the
    // script's to keep or release.
    NetworkDriver* old = NetworkDriver::GetCurrent();
    EXPECT_EQ(Eval("NetworkDriver:SetCurrent(nil)"), "");
    // Peek looks without creating; GetCurrent would make a new driver here and hide the cleared
    // state.
    EXPECT_EQ(NetworkDriver::Peek(), nullptr);
    EXPECT_EQ(Eval("NetworkDriver:GetCurrent() ~= nil"), "true");
    NetworkDriver* made = NetworkDriver::Peek();
    EXPECT_NE(made, old);
    // The old driver becomes current again before the new one is released, so the current driver
    // is not a released one in between.
    NetworkDriver::SetCurrent(old);
    made->Release();
}
