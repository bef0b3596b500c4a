// The audio recorder script as the shell renders it, against a fake engine: a
// MediaRecorder that offers the types a test names, and WebAudio whose script
// processor the test feeds by hand.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const vm = require('node:vm');
const { execFileSync } = require('node:child_process');

const dump = JSON.parse(
  execFileSync(process.env.PAGE_SCRIPT_DUMP, { encoding: 'utf8', maxBuffer: 1 << 26 }),
);

const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

class FakeTrack extends EventTarget {
  constructor(kind) {
    super();
    this.kind = kind;
    this.readyState = 'live';
  }
  getSettings() {
    return {};
  }
}

class FakeStream {
  constructor(tracks) {
    this.tracks = tracks;
  }
  get active() {
    return this.tracks.some((t) => t.readyState === 'live');
  }
  getAudioTracks() {
    return this.tracks.filter((t) => t.kind === 'audio');
  }
  getVideoTracks() {
    return this.tracks.filter((t) => t.kind === 'video');
  }
}

// A page whose engine recorder offers `engineTypes`; `clock.now` is what Date.now says.
function makePage({ os = 'linux', engineTypes = [], webAudio = true } = {}) {
  const contexts = [];
  const clock = { now: 1000 };
  class EngineRecorder {
    constructor(stream, options) {
      this.engine = true;
      this.stream = stream;
      this.options = options;
    }
    static isTypeSupported(type) {
      return type === '' || engineTypes.includes(type);
    }
  }
  class FakeAudioContext {
    constructor() {
      this.sampleRate = 8000;
      this.state = 'running';
      this.closed = false;
      contexts.push(this);
    }
    createMediaStreamSource(stream) {
      return { stream, connect() {}, disconnect() {} };
    }
    createScriptProcessor(size, inputs) {
      this.processor = { size, inputs, connect() {}, disconnect() {}, onaudioprocess: null };
      return this.processor;
    }
    close() {
      this.closed = true;
      return Promise.resolve();
    }
  }
  class MediaDevices {
    async getUserMedia() {
      return new FakeStream([new FakeTrack('audio')]);
    }
  }
  const FakeDate = { now: () => clock.now };
  const context = {
    EventTarget,
    Event,
    Blob,
    DOMException,
    Float32Array,
    setTimeout,
    setInterval,
    clearInterval,
    Date: FakeDate,
    MediaRecorder: EngineRecorder,
    MediaStream: FakeStream,
    MediaDevices,
  };
  if (webAudio) context.AudioContext = FakeAudioContext;
  context.window = context;
  vm.createContext(context);
  vm.runInContext(dump.audio_recorder[os], context);
  const page = { window: context, EngineRecorder, contexts, clock };
  // Hands one block to the stream's processor; `channels` are arrays of samples.
  page.feed = (channels) => {
    const { processor } = contexts.at(-1);
    processor.onaudioprocess({ inputBuffer: { getChannelData: (c) => Float32Array.from(channels[c]) } });
  };
  return page;
}

const tone = (frames, value = 0.5) => Array.from({ length: frames }, (_, i) => (i % 2 ? -value : value));
const silence = (frames) => new Array(frames).fill(0);

// A recorder of the page that keeps its events and data.
function record(page, options) {
  const stream = new FakeStream([new FakeTrack('audio')]);
  const recorder = new page.window.MediaRecorder(stream, options);
  const events = [];
  const chunks = [];
  for (const type of ['start', 'stop', 'pause', 'resume']) {
    recorder.addEventListener(type, () => events.push(type));
  }
  recorder.ondataavailable = (event) => {
    events.push('data');
    chunks.push(event.data);
  };
  return { stream, recorder, events, chunks };
}

async function wav(blobs) {
  return new DataView(await new Blob(blobs).arrayBuffer());
}

const text = (view, at, length) =>
  String.fromCharCode(...new Uint8Array(view.buffer, at, length));

function samples(view, from = 44) {
  const out = [];
  for (let at = from; at < view.byteLength; at += 2) out.push(view.getInt16(at, true));
  return out;
}

test('the engine keeps its recorder where it records audio', () => {
  const cases = [
    { os: 'linux', engineTypes: ['audio/webm'], kept: true },
    { os: 'linux', engineTypes: ['audio/ogg'], kept: true },
    { os: 'linux', engineTypes: ['audio/mp4'], kept: false },
    { os: 'linux', engineTypes: [], kept: false },
    { os: 'macos', engineTypes: ['audio/mp4'], kept: true },
    { os: 'macos', engineTypes: [], kept: false },
    { os: 'linux', engineTypes: [], webAudio: false, kept: true },
  ];
  for (const c of cases) {
    const page = makePage(c);
    assert.equal(page.window.MediaRecorder === page.EngineRecorder, c.kept, JSON.stringify(c));
  }
});

test('types: WAV and no type are given, other audio types are refused', () => {
  const page = makePage({ engineTypes: ['audio/mp4', 'video/mp4'] });
  const { MediaRecorder } = page.window;
  const cases = [
    ['', true],
    ['audio/wav', true],
    ['AUDIO/WAV', true],
    ['audio/wav; codecs=1', true],
    ['audio/x-wav', true],
    ['audio/wave', true],
    ['audio/wav;codecs=opus', false],
    ['audio/mp4', false],
    ['audio/webm', false],
    ['audio/flac', false],
    ['video/mp4', true],
    ['video/webm', false],
  ];
  for (const [type, supported] of cases) assert.equal(MediaRecorder.isTypeSupported(type), supported, type);

  const stream = new FakeStream([new FakeTrack('audio')]);
  for (const mimeType of ['audio/flac', 'audio/mp4']) {
    assert.throws(() => new MediaRecorder(stream, { mimeType }), (error) => error.name === 'NotSupportedError');
  }
  assert.throws(() => new MediaRecorder({}), (error) => error.name === 'TypeError');
  assert.equal(new MediaRecorder(stream, { mimeType: 'audio/wav' }).mimeType, 'audio/wav');
  // Video is the engine's.
  const video = new MediaRecorder(new FakeStream([new FakeTrack('audio'), new FakeTrack('video')]));
  assert.equal(video.engine, true);
});

test('a recording in one piece is one WAV file of what was heard', async () => {
  const page = makePage();
  const { recorder, events, chunks } = record(page);
  assert.equal(recorder.mimeType, '');
  recorder.start();
  assert.equal(recorder.state, 'recording');
  assert.equal(recorder.mimeType, 'audio/wav');
  assert.throws(() => recorder.start(), (error) => error.name === 'InvalidStateError');

  // Warming up: nothing is taken and the recording has not started yet.
  page.feed([silence(256)]);
  await settle();
  assert.deepEqual(events, []);
  // The first sound starts it; a silent quantum after it is a gap, not audio.
  page.feed([[...tone(128, 0.5), ...silence(128), ...tone(128, 0.25)]]);
  await settle();
  assert.deepEqual(events, ['start']);
  recorder.stop();
  assert.equal(recorder.state, 'inactive');
  page.feed([tone(128)]);
  await settle();
  assert.deepEqual(events, ['start', 'data', 'stop']);

  assert.equal(chunks.length, 1);
  assert.equal(chunks[0].type, 'audio/wav');
  const file = await wav(chunks);
  assert.equal(text(file, 0, 4), 'RIFF');
  assert.equal(file.getUint32(4, true), 36 + 512);
  assert.equal(text(file, 8, 8), 'WAVEfmt ');
  assert.equal(file.getUint16(20, true), 1); // PCM
  assert.equal(file.getUint16(22, true), 1); // channels
  assert.equal(file.getUint32(24, true), 8000);
  assert.equal(file.getUint16(34, true), 16);
  assert.equal(text(file, 36, 4), 'data');
  assert.equal(file.getUint32(40, true), 512);
  const pcm = samples(file);
  assert.equal(pcm.length, 256);
  assert.deepEqual(pcm.slice(0, 2), [16383, -16384]);
  assert.deepEqual(pcm.slice(128, 130), [8191, -8192]);
  // Stopping again does nothing.
  recorder.stop();
  await settle();
  assert.deepEqual(events, ['start', 'data', 'stop']);
});

test('slices put together are one file; a pause leaves its samples out', async () => {
  const page = makePage();
  const { recorder, events, chunks } = record(page);
  recorder.start(20);
  page.feed([tone(128, 0.5)]);
  await new Promise((resolve) => setTimeout(resolve, 40));
  recorder.pause();
  assert.equal(recorder.state, 'paused');
  page.feed([tone(128, 0.75)]);
  recorder.resume();
  page.feed([tone(128, 0.25)]);
  await new Promise((resolve) => setTimeout(resolve, 40));
  recorder.stop();
  await settle();

  assert.ok(chunks.length >= 3, `${chunks.length} slices`);
  assert.deepEqual(events.filter((e) => e !== 'data'), ['start', 'pause', 'resume', 'stop']);
  assert.equal(events.at(-2), 'data');
  const first = await wav([chunks[0]]);
  // Written before the length was known: the sizes say "to the end".
  assert.equal(first.getUint32(4, true), 0xffffffff);
  assert.equal(first.getUint32(40, true), 0xffffffff);
  const whole = samples(await wav(chunks));
  assert.equal(whole.length, 256);
  assert.deepEqual([whole[0], whole[128]], [16383, 8191]);
  for (const later of chunks.slice(1)) {
    const view = await wav([later]);
    assert.ok(view.byteLength < 4 || text(view, 0, 4) !== 'RIFF');
  }
});

test('state errors, the end of the tracks and a muted microphone', async () => {
  const page = makePage();
  const { stream, recorder, events, chunks } = record(page);
  for (const call of ['pause', 'resume', 'requestData']) {
    assert.throws(() => recorder[call](), (error) => error.name === 'InvalidStateError', call);
  }
  recorder.start();
  // Silence only: after the bounded wait it is recorded as what the microphone gives.
  page.feed([silence(128)]);
  page.clock.now += 3000;
  page.feed([silence(128)]);
  await settle();
  assert.deepEqual(events, ['start']);
  stream.tracks[0].readyState = 'ended';
  page.feed([silence(128)]);
  await settle();
  assert.deepEqual(events, ['start', 'data', 'stop']);
  assert.equal(recorder.state, 'inactive');
  assert.equal(samples(await wav(chunks)).length, 128);
  assert.equal(page.contexts[0].closed, true);
  assert.throws(() => recorder.start(), (error) => error.name === 'NotSupportedError');
});

test('the microphone is tapped as the page gets it, and recordings share the tap', async () => {
  const page = makePage();
  const stream = await new page.window.MediaDevices().getUserMedia({ audio: true });
  await settle();
  assert.equal(page.contexts.length, 1);
  page.feed([tone(128)]);
  const chunks = [];
  for (let i = 0; i < 2; i++) {
    const recorder = new page.window.MediaRecorder(stream);
    recorder.ondataavailable = (event) => chunks.push(event.data);
    const started = new Promise((resolve) => (recorder.onstart = resolve));
    recorder.start();
    await started;
    page.feed([tone(128)]);
    recorder.stop();
    await settle();
  }
  assert.equal(page.contexts.length, 1);
  assert.deepEqual(
    await Promise.all(chunks.map(async (c) => samples(await wav([c])).length)),
    [128, 128],
  );
});
