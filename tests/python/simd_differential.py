"""What the vector backend's tests share: one call run CPU-only and with "simd"
active must give the same outcome (mode, size, palette and bytes, or the same
error)."""


def outcome(core, build):
    try:
        out = build()
        palette = out.getpalette_with_input("RGB") if out.mode in ("P", "PA") else None
        return ("ok", out.mode, out.size, palette, out.tobytes_unpacked())
    except Exception as e:  # the same error either way is part of the contract
        return ("error", type(e).__name__, str(e))


def cpu_and_simd(core, build):
    """The outcome CPU-only and with "simd", which must agree; returns it and the
    SIMD run's telemetry record (None when nothing ran)."""
    core.set_pipeline_telemetry(True)
    cpu = outcome(core, build)
    core.take_pipeline_telemetry()
    core.enable_backend("simd")
    try:
        simd = outcome(core, build)
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    assert simd == cpu
    return cpu, record
