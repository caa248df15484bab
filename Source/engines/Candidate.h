#pragma once

namespace fennick
{
/** A synthetic carrier engine: produces one carrier sample per call at the
    rate it was prepared with.

    Lifecycle: constructed (seed, amount and parameter defaults set), prepared
    once with the core rate (the only place an engine may allocate), then run
    sample by sample on the audio thread. setAmount, process and next never
    allocate, lock or call the system.

    Every engine overrides exactly one of process and next: input-reactive
    engines override process, free-running engines override next. No engine
    passes its input through to its output. */
struct Candidate
{
    virtual ~Candidate() = default;

    virtual const char* id() const = 0;
    /** One of "digital", "color", "movement", "granular", "modal". */
    virtual const char* category() const = 0;

    /** Stores the rate, reseeds, recomputes every rate-dependent coefficient,
        clears the running state, sizes buffers and re-applies the stored amount. */
    virtual void prepare (double sampleRate) = 0;
    /** Clamps the amount to 0..1, stores it and maps it to coefficients. */
    virtual void setAmount (float amount) = 0;

    /** One output sample; the input is this channel's input at the core rate. */
    virtual float process (float input) { (void) input; return next(); }
    /** One output sample without input. */
    virtual float next() { return process (0.0f); }
    /** count samples, exactly as count calls of process would give them; an
        engine overrides it where a run of samples is cheaper to make at once. */
    virtual void processBlock (const float* input, float* output, int count)
    {
        for (int i = 0; i < count; ++i)
            output[i] = process (input[i]);
    }

    // Tuning parameters of the input-reactive engines; free-running engines have none.
    virtual int paramCount() const { return 0; }
    virtual const char* paramName (int index) const { (void) index; return ""; }
    virtual float getParam (int index) const { (void) index; return 0.0f; }
    virtual void setParam (int index, float value) { (void) index; (void) value; }
    virtual void paramRange (int index, float& minimum, float& maximum, float& step) const
    {
        (void) index;
        minimum = 0.0f;
        maximum = 1.0f;
        step = 0.01f;
    }
};
} // namespace fennick
