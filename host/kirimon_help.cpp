/*
 * Supplies the two texts the launcher can show about itself, the full help and a one-line version.
 * Both functions build a fresh string from constants compiled into the program; they read no
 * settings, share no state and print nothing, so they can be called at any time and in any order,
 * and output is left to the caller. Much of the help describes behaviour that is coded elsewhere,
 * so it has to be kept in step by hand.
 */
#include "host/kirimon_help.h"

#ifndef KIRIMON_VERSION
// Used only when the build does not define a version of its own. A definition from outside must
// include the quotation marks, because kirimon_version joins it to the neighbouring string
// literals; a bare number would not compile.
#define KIRIMON_VERSION "1.06"
#endif

namespace host {

// Nothing here is computed, so a changed rule does not show up by itself. The values for -m, -d,
// -l, -c and -w are repeated in bad_option, whose messages send the user here for the modes, and
// the exit codes are those explain_console tells apart. The 10922 pixels under code 4 are
// widest_line, 32767 / 3 rounded down.
std::string kirimon_help()
{
    // A raw literal: line breaks and spaces are printed exactly as they stand, and a backslash
    // would appear as itself. The text starts right behind the opening bracket so that no blank
    // line comes first, and the closing bracket stands on its own line so that the output ends
    // with a line feed. A closing bracket directly followed by a double quote would end the
    // literal early, and a source comment placed inside would be printed.
    return R"(usage: kirimon [options] FILE...
       kirimon [options] FOLDER       its JPEG files, in name order
       kirimon [options] -            the picture comes on standard input
       kirimon --help | --version

Kirimon shows JPEG pictures as a PC-9801/PC-9821 with a Cirrus Logic GD5434
accelerator board did: it is that MS-DOS viewer, run on an emulated PC-98.
It decodes baseline and extended sequential JPEG (8-bit greyscale or YCbCr)
with its own decoder and draws each picture in 32-bit colour into the
board's video memory as it goes; the board's screen appears in a window or
in the terminal, and a picture larger than the screen can be scrolled over.
A progressive or arithmetic-coded JPEG file is shown from its lossless
baseline re-encoding (libjpeg-turbo), with a note on standard error.
The viewer's own messages are Japanese; when something goes wrong kirimon
adds one English line on standard error.

Files
  FILE is a host path: absolute or relative, with spaces, in any script.
  A name without an extension is given .jpg ("photo" opens photo.jpg; write
  "photo." for a file called photo). * and ? in the last part of a name are
  the viewer's own wildcards: kirimon 'pics/*.jpg' shows every match in
  order of name. Several files (kirimon *.jpg, as the shell expands it) are
  shown one after another in the order given; a file that cannot be shown is
  skipped with a note, and a file the viewer refuses ends only that file:
  the run goes on with the next. A folder stands for its .jpg, .jpeg, .jpe
  and .jfif files. A name that code page 932 cannot write is shown under a
  short DOS alias such as CAF~1.JPG. "-" reads the picture from standard
  input (cat photo.jpg | kirimon -, at most 512 MB); it is called STDIN.JPG,
  and in a terminal the keys come from /dev/tty.

Options (a letter after - or /, a number right after the letter)
  -mN   output mode:
          0  full size in colour
          1  full size in monochrome
          2  half size
          3  full size, drawn block by block as it is decoded (the default)
          5  reduced to fit the width of the screen
          6  reduced to fit the whole screen
          8  one eighth of the size, quick (from the DC values only)
  -dN   monitor type: 0 640 x 400 (the default), 1 640 x 480 (Ni),
        2 640 x 480 (NiFF), 3 or 4 800 x 600 (Ni)
  -lN   widest virtual screen, 640 to 2044 pixels (by default chosen from
        the picture and the video memory)
  -oN   the picture column shown at the left edge of the screen (0)
  -cN   clear the screen before drawing: 0 never, 1 only when the picture
        does not fill it (the default), 2 always
  -iN   how much to report: 0 the name, size and comments, and no waiting
        for keys; 1 the same, with waiting (the default); 2 also the markers,
        headers and the board found; 3 also each component and table;
        5 also each restart marker
  -wN   wait for keys after each picture: 0 no, 1 yes (the default)
  -y    a file may hold several pictures one after another, drawn one
        below the other
  -?    the viewer's own usage text (in Japanese)
  -h, --help   this text
  --version    the version
  --as-is      hand every file to the viewer unchanged (no re-encoding)
  --auto-rotate  turn each picture upright by its EXIF orientation, losslessly
  --NAME=VALUE   a machine option, as pc98 --help lists them: --display=
               window|terminal|none, --terminal-graphics=, --screenshot=,
               --vram-dump=, --report=, --vram=, --ems=, --keys= ...
  --           ends the options: every later argument is a file, even
               -dash.jpg ("-" alone is still standard input)
  An argument that begins with / is an option unless it holds a further /
  or names an existing file: /m5 is -m5, /home/me/photo.jpg is a file.
  KIRIMON_OPTIONS holds options put before the command line's own, as LESS
  does for less: KIRIMON_OPTIONS=-m6 fits every picture to the screen.

Keys while a picture is shown
  cursor keys        scroll one pixel at a time while held
  SHIFT+cursor key   move exactly one pixel per press
  2 4 6 8            start scrolling down, left, right or up; any key stops
  TAB                show the text screen with the viewer's messages; any
                     key returns to the picture
  space, return      end this picture (the next one follows)
  ESC                end this picture and the whole run
  Ctrl-C             stop at once (exit code 2)
  Page Down and Page Up are ROLL UP and ROLL DOWN, Insert is INS, Delete is
  DEL, Home is HOME CLR.

Front ends
  The picture appears in a window when a display server answers (DISPLAY or
  WAYLAND_DISPLAY), else in the terminal when standard input and output are
  both terminals (kitty graphics or sixels where the terminal has them, else
  half-block cells), else nowhere, and then no key is waited for.
  --display=window|terminal|none and --terminal-graphics choose by hand:
  kirimon --display=none -w0 photo.jpg

Exit codes (with several files, that of the last file that failed)
  0    the run ended normally (also with ESC)
  1    the usage text was shown, or no accelerator board was found or accepted
  2    a bad option, no file given, no file matching, the (first) file cannot
       be opened, or Ctrl-C
  3    the JPEG data is damaged, cut short, not JPEG, or of a kind not
       supported (lossless, 12-bit; progressive, arithmetic with --as-is)
  4    content not supported (colour space, non-interleaved colour), or not
       enough memory (a picture over 10922 pixels wide)
  5    mapping expanded memory (EMS) failed
  64   a bad machine option, or the machine refused the command line
  129  ended by SIGHUP, 143 by SIGTERM
  141  standard output is a pipe whose reader went away

See also pc98 --help for the emulated machine's options, and the manual
pages kirimon(1) and pc98(1).
)";
}

// One complete line with its line feed, so the caller need not add one.
std::string kirimon_version()
{
    // The compiler joins the three adjacent literals into one, so the version is fixed when this
    // is compiled: with the default above, the result is "kirimon (Kirimon) 1.06" and a line feed.
    return "kirimon (Kirimon) " KIRIMON_VERSION "\n";
}

} // namespace host
