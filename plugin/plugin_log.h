// The plug-in's log function: the LogCallback that the plug-in hands to the
// export core and through which its own scene reading reports.
//
// Each message is formatted printf-style into a buffer of 1008 characters (a
// longer one is cut to 1007) and handed, without a line break, to the sink
// installed: the export's log window. Without a sink (no log window open)
// the message is shown nowhere, and that is no failure.
#pragma once

// One message per call; the format carries no line break of its own.
void PluginLogMessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The function that shows each formatted line; null: none. Returns the sink
// installed before.
typedef void (*PluginLogSink)(const char* line);
PluginLogSink PluginSetLogSink(PluginLogSink sink);

// Size of the message buffer, terminating zero included.
constexpr int kPluginLogLineSize = 1008;
