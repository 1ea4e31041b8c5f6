#pragma once

// Virtual machine time. One quantum is 1 / 59,659,000,000,000 s, so that both a nanosecond and a
// timer tick are whole numbers of quanta and every conversion is exact. 64 bits of quanta would
// last only 43 hours; 128 bits last longer than any machine runs. Port accesses count in 64 bits
// all the same, from an origin that moves on (ClockMoment, ground/virtual_clock.h).
using VirtualTime = __int128;
inline constexpr VirtualTime QuantaPerNanosecond = 59659;
inline constexpr VirtualTime QuantaPerMicrosecond = QuantaPerNanosecond * 1000;
inline constexpr VirtualTime QuantaPerMillisecond = QuantaPerMicrosecond * 1000;
inline constexpr VirtualTime QuantaPerSecond = QuantaPerMillisecond * 1000;
inline constexpr VirtualTime QuantaPerTick = 50000000;

// The time bases: paced (virtual time held to the host's), fast (virtual time as fast as the host
// runs) and host (the host's clock itself).
enum class ClockKind { Paced, Fast, Host };
