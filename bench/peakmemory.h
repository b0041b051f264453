#pragma once

/// The most memory this process has held in RAM so far (its peak resident set), in MiB; 0 where
/// the system doesn't tell.
double peakMemoryMiB();
