#pragma once

// The sound room's tests run on OpenAL Soft with whatever backend the
// environment names (the null one when headless). Each test program gets
// its own HOME, whose ".alsoftrc" lets the device have 3 sources: 2 mono
// sources, so the pool of channels is 2. OpenAL Soft reads the file once,
// at its first call, so the environment is set up before any test runs.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <AL/al.h>
#include <gtest/gtest.h>

#include "core/system.h"
#include "drivers/openal/openalchannel.h"
#include "drivers/openal/openalsounddriver.h"
#include "sound/sound.h"
#include "sound/source.h"
#include "support/scriptfolder.h"
#include "tools/wavwriter.h"

namespace Orvane
{
    class SoundEnvironment : public testing::Environment
    {
    public:
        static constexpr int PoolSize = 2;

        void SetUp() override
        {
            std::string pattern = std::filesystem::temp_directory_path().string() + "/orvane-soundhome-XXXXXX";
            ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
            home = pattern;
            std::ofstream(home + "/.alsoftrc") << "[general]\nsources = " << PoolSize + 1 << "\n";
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            OpenALSoundDriver::Register();
        }

        void TearDown() override
        {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }

    private:
        std::string home;
    };

    // A fresh driver per test (made on first use), released at the end with
    // everything the test left; files go to a scratch folder.
    class SoundTest : public testing::Test
    {
    protected:
        void SetUp() override { ASSERT_TRUE(folder.Enter(std::filesystem::temp_directory_path().string() + "/", "orvane-sound-")); }

        void TearDown() override
        {
            SoundDriver* driver = SoundDriver::Peek();
            if (driver != nullptr) driver->Release();
            EXPECT_EQ(SoundDriver::Peek(), nullptr);
            folder.Leave();
        }

        static OpenALSoundDriver* Driver() { return static_cast<OpenALSoundDriver*>(SoundDriver::GetCurrent()); }

        // A tone file in the scratch folder; its name back.
        std::string WriteTone(const std::string& name, const WavWriter::Format& format, int frames)
        {
            WavWriter::Write(folder.Path() + "/" + name, WavWriter::Simple(format, WavWriter::Tone(format, frames)));
            return name;
        }

        // A loaded one-second mono tone.
        Sound* LoadTone(const std::string& name = "tone.wav", int frames = 44100)
        {
            WavWriter::Format format;
            return Sound::Load(WriteTone(name, format, frames));
        }

        static ALuint Voice(Source* source)
        {
            return source->channel != nullptr ? static_cast<OpenALChannel*>(source->channel)->sourceid : 0;
        }

        // Makes the voice end now, as a sound that played to its end does.
        static void FinishVoice(Source* source)
        {
            ASSERT_NE(Voice(source), 0u);
            alSourceStop(Voice(source));
        }

        // What the call printed.
        static std::string Printed(const std::function<void()>& call)
        {
            testing::internal::CaptureStdout();
            call();
            return testing::internal::GetCapturedStdout();
        }

        ScriptFolder folder;
    };
}
