#pragma once
// The two forms of a unit that has a fast one: the form the product path runs, and the
// reference it is tested against.

namespace vesk
{

/** Which form of its law a unit runs: the fast form (the default), or the reference, the law
    as written, sample by sample in double precision with the standard library's functions. */
enum class ComputeForm
{
    fast,
    reference
};

} // namespace vesk
