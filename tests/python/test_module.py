"""kestovan.open, the settings, readings, the DAC outputs and the digital I/O, on the simulated
module inside the process."""

from __future__ import annotations

import datetime

import numpy as np
import pytest

import kestovan


@pytest.fixture
def module():
    with kestovan.open(simulate=True) as m:
        yield m


def test_the_package_names_its_version_dtypes_and_errors() -> None:
    assert kestovan.__version__.count(".") == 2
    assert kestovan.READING_DTYPE.names == ("time", "channel", "count", "volts")
    assert kestovan.READING_DTYPE["time"] == np.dtype("datetime64[ns]")
    assert [kestovan.SCAN_DTYPE[n].str for n in ("scan", "channel", "code", "count", "volts")] == [
        "<u4", "|u1", "|u1", "<u4", "<f8"
    ]
    assert issubclass(kestovan.PortError, kestovan.Error) and issubclass(kestovan.PortError, OSError)
    assert issubclass(kestovan.ModuleTimeout, kestovan.ModuleError)
    assert issubclass(kestovan.ModuleTimeout, TimeoutError)
    for name in kestovan.__all__:
        value = getattr(kestovan, name)
        if callable(value) and not isinstance(value, np.dtype):
            assert value.__doc__, name


def test_open_signs_on_with_the_built_in_settings_and_reads_the_zero_input(module) -> None:
    assert not module.closed
    assert module.settings == kestovan.Settings(
        channel=7, gain=1, bipolar=True, word_bits=24, rate=10.00064, averaging=1, dac_enabled=False
    )
    before = np.datetime64(datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None), "ns")
    readings = module.read(3)
    after = np.datetime64(datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None), "ns")
    assert readings.dtype == kestovan.READING_DTYPE
    assert len(readings) == 3
    assert (readings["channel"] == 7).all()
    assert (readings["count"] == 8388608).all()
    # Half a count below 0 V, as the screens show the zero input.
    assert (readings["volts"] == -4.7683716e-07).all()
    assert before - np.timedelta64(1, "s") <= readings["time"][0] <= after
    assert (np.diff(readings["time"]) > np.timedelta64(0, "ns")).all()


def test_configure_sends_what_changed_and_reports_what_the_converter_took(module) -> None:
    settings = module.configure(channel=3, rate=1000, averaging=4, bipolar=False)
    assert settings == module.settings
    assert settings.channel == 3 and settings.averaging == 4 and not settings.bipolar
    assert settings.rate == 976.5625  # the converter's step nearest 1000 Hz
    volts = module.read(20)["volts"]
    assert abs(volts.mean() - 2.5) < 1e-4  # channel 3's level, unipolar
    assert module.configure().channel == 3


@pytest.mark.parametrize(
    "change, named",
    [
        ({"channel": 8}, "channel 8"),
        ({"gain": 3}, "gain 3"),
        ({"word_bits": 12}, "word_bits 12"),
        ({"rate": 5}, "rate 5"),
        ({"averaging": 6}, "averaging 6"),
    ],
)
def test_a_setting_out_of_range_raises_value_error_naming_it(module, change, named) -> None:
    with pytest.raises(ValueError, match=named):
        module.configure(**change)
    assert module.settings.channel == 7


def test_read_takes_a_count_or_a_duration_and_refuses_what_is_neither(module) -> None:
    module.configure(channel=2, rate=1000)
    timed = module.read(duration=0.5)
    assert 40 < len(timed) < 120
    assert len(module.read(0)) == 0
    for bad in ({}, {"n": 3, "duration": 1.0}, {"n": -1}, {"duration": -2.0}):
        with pytest.raises(ValueError):
            module.read(**bad)
    with pytest.raises(TypeError):
        module.read("3")


def test_stream_gives_blocks_with_no_reading_lost_or_repeated(module) -> None:
    module.configure(channel=2, rate=1000)
    blocks = []
    for block in module.stream(25):
        blocks.append(block)
        if len(blocks) == 4:
            break
    assert [len(b) for b in blocks] == [25, 25, 25, 25]
    times = np.concatenate([b["time"] for b in blocks])
    assert len(np.unique(times)) == 100
    assert (np.diff(times) > np.timedelta64(0, "ns")).all()


def test_a_wired_input_reads_back_the_volts_set_dac_says_the_output_holds() -> None:
    with kestovan.open(simulate={"wire": {"A": 2, "B": 4}}) as m:
        m.configure(channel=2, rate=1000)
        assert m.set_dac(a=1.23456) == (1.235, None)  # the whole count loaded: 7530
        assert m.settings.dac_enabled
        assert abs(m.read(10)["volts"].mean() - 1.235) < 1e-4
        assert m.set_dac(b=0.5) == (1.235, 0.5)
        m.configure(channel=4)
        assert abs(m.read(10)["volts"].mean() - 0.5) < 1e-4
        # Not driven while the DAC outputs are disabled.
        m.configure(dac_enabled=False)
        assert abs(m.read(5)["volts"].mean()) < 1e-4
        for bad in ({"a": 5.5}, {"b": -0.1}):
            with pytest.raises(ValueError):
                m.set_dac(**bad)


def test_a_sine_rides_on_an_input() -> None:
    with kestovan.open(simulate="--signal 1=sine:0.5:2") as m:
        m.configure(channel=1, rate=1000)
        volts = m.read(duration=1.2)["volts"]
        assert 0.7 < volts.max() < 0.8 and -0.3 < volts.min() < -0.2


def test_digital_inputs_and_the_output_code(module) -> None:
    assert module.digital_inputs == 0xA5
    assert module.output_code is None
    module.output_code = 0x3C
    assert module.output_code == 0x3C
    for bad in (256, -1):
        with pytest.raises(ValueError, match="output_code"):
            module.output_code = bad


def test_close_resets_once_and_a_closed_module_refuses_calls() -> None:
    m = kestovan.open(simulate=True)
    m.close()
    assert m.closed
    m.close()
    with pytest.raises(ValueError, match="closed"):
        m.read(1)


@pytest.mark.parametrize(
    "arguments, error",
    [
        ({"baud": 1000}, ValueError),
        ({"simulate": "--wire C=2"}, ValueError),
        ({"simulate": {"wire": {"A": 9}}}, ValueError),
        ({"simulate": True, "port": "/dev/ttyUSB0"}, ValueError),
        ({"simulate": 3}, TypeError),
        ({"config": "/nonexistent/KESTOVAN.CFG"}, FileNotFoundError),
    ],
)
def test_bad_open_arguments_raise_before_anything_is_sent(arguments, error) -> None:
    with pytest.raises(error):
        kestovan.open(**arguments)


def test_a_configuration_file_gives_the_settings(tmp_path) -> None:
    config = tmp_path / "KESTOVAN.CFG"
    config.write_bytes(
        b'0,128,19,3,0,0\r\n0,0,"COM1:",512,1,0,1,1027,128\r\n0,0,0,0,0,0\r\n0\r\n0,0,0,1,0,0\r\n'
    )
    with kestovan.open(config=config, simulate=True) as m:
        assert m.settings.channel == 3 and m.settings.rate == 1027.9606
    broken = tmp_path / "broken.cfg"
    broken.write_bytes(b"0,128,x\r\n")
    with pytest.raises(ValueError, match="broken.cfg"):
        kestovan.open(config=broken, simulate=True)
