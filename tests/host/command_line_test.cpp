#include "host/command_line.h"

#include <gtest/gtest.h>

using zarvi::host::commandLineArguments;

TEST(CommandLine, DropsProgramNameAndKeepsOrderAndEmptyArguments)
{
    const char* argv[] = {"/opt/zarvi/Zarvi", "--open", "", "ảnh chụp.jpg", "图片", nullptr};
    const QStringList arguments = commandLineArguments(5, argv);
    EXPECT_EQ(arguments, (QStringList{"--open", "", QString::fromUtf8("ảnh chụp.jpg"), QString::fromUtf8("图片")}));
}

TEST(CommandLine, OnlyProgramNameGivesNoArguments)
{
    const char* argv[] = {"Zarvi", nullptr};
    EXPECT_TRUE(commandLineArguments(1, argv).isEmpty());
    EXPECT_TRUE(commandLineArguments(0, nullptr).isEmpty());
}

TEST(CommandLine, InvalidlyEncodedArgumentBecomesEmpty)
{
    const char* argv[] = {"Zarvi", "ok", "bad\xff\xfe", "after", nullptr};
    EXPECT_EQ(commandLineArguments(4, argv), (QStringList{"ok", "", "after"}));
}
